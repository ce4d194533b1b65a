#pragma once
// What the Windows layer's files share.
#include <mutex>
#include <string>
#include <string_view>

// UTF-8 to UTF-16 and back, for the wide calls.
std::wstring Wide(std::string_view Utf8);
std::string Utf8(std::wstring_view Text);

// Held for each write of a listing: the console event that cuts the listing
// back runs on a thread of its own, and takes it first.
std::timed_mutex& ListingWriteLock();

// After a stop signal's event: a pipe listing's writer has StallMilliseconds
// to end its line; then the write it waits in is cancelled, and no other begins.
void EndStalledWrites();
