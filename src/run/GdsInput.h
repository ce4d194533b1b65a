#pragma once
#include <cstddef>

#include "dossupport/DosResult.h"
#include "gdsii/RecType.h"
#include "platform/ByteSource.h"

// The GDSII input of a run: its byte source and the outcome of opening it.
class TGdsInput {
 public:
  static constexpr std::size_t MaxRecord = MaxRecordBytes;

  TDosResult Status;  // outcome of the last open
  TByteSource* InFile = nullptr;
};
