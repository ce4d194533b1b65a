#include "lister/GdsLister.h"

// Top level: no record has a handler yet, so every one is listed as unsupported.
const TDispatch TGdsLister::TopTable[] = {{TRecType::Header, nullptr}};
const std::size_t TGdsLister::TopTableSize = 0;
