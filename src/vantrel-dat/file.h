// SPDX-License-Identifier: MIT
// The data files of vantrel-dat (file.cpp): opened under the editors'
// locks, read, checked for changes, written by plan.
#pragma once

#include <string>

#include "shared/shfile.h"
#include "vantrel-dat/layout.h"
#include "vantrel-dat/plan.h"

namespace vdat {

struct DataFile {
  std::string path;
  shfile::TFile f;
  bool forWriting = false;
  bool missing = false;      // the open failed because there is no file
  shfile::FileState state;  // under the lock, before the first read
};

// Opens a data file for reading (read lock) or for an import (read and
// write, write lock, not created), and notes its state. False with the
// reason in why; missing tells a file that is not there.
bool OpenData(DataFile& d, const std::string& path, bool forWriting, std::string& why);
// Creates the missing file of an import, as the editors do, and locks it.
bool CreateData(DataFile& d, std::string& why);
bool ReadData(DataFile& d, Bytes& out, std::string& why);
// The change check before an import writes: still the file at that path,
// in the state noted at the open, holding the bytes read then.
bool Unchanged(DataFile& d, const Bytes& read, std::string& why);
bool SyncData(DataFile& d, std::string& why);
// Writes the plan's ranges in their order and cuts the file when it shrank.
bool WritePlan(DataFile& d, const Plan& p, std::string& why);
void CloseData(DataFile& d);

}  // namespace vdat
