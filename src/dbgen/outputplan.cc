// How an output is written and put in place (outputplan.h).
#include "dbgen/outputplan.h"

#include <cerrno>

#include "platform/osfile.h"

namespace {

// Prepares the new output beside `target`, as the hidden file of its name,
// under a lock that keeps two runs from writing it at once. Its name is the
// same for every run, so that one killed outright leaves a file that the
// next run replaces; a file of that name that cannot be locked is removed
// first. Sets `p->way` to kOsReplace, or to kOsInPlace where no file can
// be made beside `target` (its directory takes no new file, or the name
// would be too long). Returns true, or false with `err` set when the hidden
// file is there and can neither be used nor removed.
bool PlanBeside(OutputPlan* p, const char* listing, Failure* err) {
  p->way = kOsInPlace;
  if (DosHiddenPath(p->target, p->newOutput) != 0) return true;
  if (DosHiddenPath(p->target, p->backup, ".keldra-old") != 0) return true;
  // A listing of that name is never written over. (The intermediate file
  // never has it: its name ends in ".TMP", the hidden one's in "-new".)
  if (SameFile(p->newOutput, listing)) return true;
  int reason = LockFile(&p->newLock, p->newOutput, p->waiting);
  // A file left there that cannot be locked (a link, another user's) is
  // removed, and the lock taken on a new one.
  if (reason != 0 && FileExists(p->newOutput) && RemoveFile(p->newOutput) == 0)
    reason = LockFile(&p->newLock, p->newOutput, p->waiting);
  if (reason != 0 && !FileExists(p->newOutput)) {
    p->besideReason = reason;
    return true;
  }
  if (reason != 0)
    return Fail(err, "create", p->newRole, p->newOutput, nullptr, DosReasonText(reason));
  OsDeleteOnInterrupt(p->slotNew, p->newOutput);
  p->newMade = true;
  p->way = kOsReplace;
  // A second name of an old output that a run killed outright while it put
  // its outputs in place left: the lock makes it this run's to remove.
  if (IsPlainFile(p->backup)) RemoveFile(p->backup);
  return true;
}

// Brings the complete new output, written beside the intermediate file,
// into an output that is written in place, in one step that cannot stop
// half-way for the usual reasons: under a lock on the output (so that runs
// in parallel give one whole output each), after the room for its bytes is
// reserved, with the interrupts held while the bytes go over. The old
// output is left as it was unless every byte of the new one fits.
bool CopyInPlace(OutputPlan* p, DosFile* fpo, DosFile* scratch, Failure* err) {
  int reason = DosOpenInPlace(fpo, p->target);
  if (reason != 0) return Fail(err, "create", p->role, p->output, nullptr, DosReasonText(reason));
  reason = DosLockOpen(fpo, p->waiting);
  if (reason == 0) reason = DosReserve(fpo, p->newSize);
  if (reason == 0 && (p->mode & 07000) != 0) reason = DosSetMode(fpo, p->mode & 0777);
  if (reason != 0) {
    DosClose(fpo);
    return Fail(err, "write", p->role, p->output, nullptr, DosReasonText(reason));
  }
  reason = DosOpen(scratch, p->newOutput, "r+b");
  if (reason != 0) {
    DosClose(fpo);
    return Fail(err, "read", p->newRole, p->newOutput, nullptr, DosReasonText(reason));
  }
  OsHoldInterrupts();
  // A new output that reads short, or not at all, is never made up with
  // the bytes of a resize.
  long long copied = DosCopyBytes(scratch, fpo, p->newSize);
  reason = DosError(scratch);
  if (reason == 0 && copied != p->newSize && DosError(fpo) == 0) reason = EIO;
  int written = reason == 0 ? DosResize(fpo, p->newSize) : 0;
  int closed = DosClose(fpo);
  DosClose(scratch);
  OsLetInterrupts();
  if (reason != 0)
    return Fail(err, "read", p->newRole, p->newOutput, nullptr, DosReasonText(reason));
  if (written != 0 || closed != 0)
    return Fail(err, "write", p->role, p->output, nullptr,
                DosReasonText(written != 0 ? written : closed));
  return true;
}

}  // namespace

int CreateTarget(DosFile* f, const DbTarget& target) {
  if (!target.fresh) return DosOpen(f, target.path, "w");
  int reason = DosCreateRegular(f, target.path);
  if (reason == 0) reason = DosSetMode(f, target.mode);
  if (reason != 0) DosClose(f);
  return reason;
}

void AimOutput(OutputPlan* p, const char* output, PlanFor what) {
  if (what == PlanFor::kMap) {
    p->role = "map";
    p->newRole = "new map";
    p->besideTemp = ".keldra-map";
    p->slotNew = kSlotNewMap;
    p->slotDirect = kSlotDirectMap;
  }
  p->output = output;
  p->way = PlanReplace(p->output, p->target, &p->mode);
}

bool IntermediateBesideOutput(const OutputPlan& p) { return p.way != kOsWriteDirect; }

bool WrittenDirectly(const OutputPlan& p) { return p.way == kOsWriteDirect; }

const char* ReplacedFile(const OutputPlan& p) {
  return p.way == kOsWriteDirect ? p.output : p.target;
}

bool PlanOutput(OutputPlan* p, const char* tempPath, const char* listing, Failure* err) {
  DbTarget* target = &p->written;
  *target = DbTarget{p->output, p->output, false, 0, p->role};
  if (p->way == kOsWriteDirect) return true;
  // A new output never takes set-user-ID or set-group-ID bits from the old.
  const int bits = p->mode & 0777;
  if (p->way == kOsReplace && !PlanBeside(p, listing, err)) return false;
  if (p->way == kOsReplace) {
    *target = DbTarget{p->output, p->newOutput, true, bits, p->role};
    return true;
  }
  if (!FileExists(p->target)) {
    // A directory that takes no new file beside the output takes no output
    // either: told now, not after the whole input is read.
    if (p->besideReason != 0)
      return Fail(err, "create", p->role, p->output, nullptr, DosReasonText(p->besideReason));
    // No old output to keep: the output is written as it is opened, and
    // deleted unless it is completed.
    p->way = kOsWriteDirect;
    OsDeleteOnInterrupt(p->slotDirect, p->target);
    *target = DbTarget{p->output, p->target, false, 0, p->role};
    return true;
  }
  if (DosHiddenPath(tempPath, p->newOutput, p->besideTemp) != 0)
    return Fail(err, "create", p->role, p->output, nullptr, DosReasonText(ENAMETOOLONG));
  // The output itself may have the name the new output needs (a listing
  // never has it: its intermediate file's name would be longer).
  if (SameFile(p->newOutput, p->target))
    return Fail(err, "write", p->role, p->output, "it has the new output's name");
  OsDeleteOnInterrupt(p->slotNew, p->newOutput);
  p->newMade = true;
  *target = DbTarget{p->output, p->newOutput, true, 0600, p->role};
  return true;
}

bool PlanChecked(OutputPlan* p, const char* tag, DosFile* f, Failure* err) {
  if (p->way == kOsWriteDirect || IsStandardOutput(p->output))
    return Fail(err, "check", p->role, p->output, "it is no file, where a check compares one");
  int reason = DosOpen(f, p->output, "rb");
  DosClose(f);
  if (reason != 0 && FileExists(p->output))
    return Fail(err, "check", p->role, p->output, nullptr, DosReasonText(reason));
  reason = MakeScratch(&p->newLock, p->newOutput, tag);
  if (reason != 0)
    return Fail(err, "create", "scratch", p->newOutput, nullptr, DosReasonText(reason));
  OsDeleteOnInterrupt(p->slotNew, p->newOutput);
  p->newMade = true;
  p->way = kOsWriteDirect;
  p->written = DbTarget{p->newOutput, p->newOutput, true, 0600, "scratch"};
  return true;
}

void OutputWritten(OutputPlan* p, bool ok, bool opened, long long size) {
  p->newSize = size;
  if (ok) OsDeleteOnInterrupt(p->slotDirect, nullptr);
  // A partial output written directly goes too, when it is a file of its
  // own: not a device or a pipe, nor what /dev/stdout leads to.
  if (!ok) p->partial = opened && !p->written.fresh && IsPlainFile(p->output);
}

bool PutOutputInPlace(OutputPlan* p, DosFile* fpo, DosFile* scratch, Failure* err) {
  if (p->way == kOsWriteDirect) return true;
  if (p->way == kOsInPlace) return CopyInPlace(p, fpo, scratch, err);
  OsHoldInterrupts();
  int reason = RenameFile(p->newOutput, p->target);
  if (reason == 0) {
    // Once renamed, the hidden name is another run's to make: a signal must
    // not delete what stands there then.
    OsDeleteOnInterrupt(p->slotNew, nullptr);
    p->newMade = false;
  }
  OsLetInterrupts();
  if (reason != 0) return Fail(err, "write", p->role, p->output, nullptr, DosReasonText(reason));
  return true;
}

bool PutOutputsInPlace(OutputPlan* const* plans, int n, DosFile* fpo, DosFile* scratch,
                       Failure* err) {
  // Two outputs go in as one step: an interrupt meanwhile waits for both.
  if (n > 1) OsHoldInterrupts();
  bool ok = true;
  int done = 0;
  for (; ok && done < n; done++) {
    OutputPlan* p = plans[done];
    // The old file of an output replaced by a rename keeps a second name
    // until the last output is in place, so that a failure there can put
    // it back. (Where the file system has no second names, none is kept.)
    // One that had no old file has none to put back: it goes again.
    p->noOld = p->way == kOsReplace && !FileExists(p->target);
    bool moved = false;
    if (done < n - 1 && p->way == kOsReplace && !p->noOld) {
      p->backupMade = LinkFile(p->target, p->backup) == 0;
      // Where the file system has no second names, the old file itself is
      // moved aside; the rename of the new one puts a file at its name again
      // at once.
      if (!p->backupMade) p->backupMade = moved = RenameFile(p->target, p->backup) == 0;
    }
    ok = PutOutputInPlace(p, fpo, scratch, err);
    if (!ok && moved && RenameFile(p->backup, p->target) == 0) p->backupMade = false;
  }
  if (!ok)
    for (int i = done - 2; i >= 0; i--) {
      OutputPlan* p = plans[i];
      if (p->backupMade && RenameFile(p->backup, p->target) == 0) p->backupMade = false;
      if (p->noOld) RemoveFile(p->target);
    }
  for (int i = 0; i < n; i++)
    if (plans[i]->backupMade) {
      RemoveFile(plans[i]->backup);
      plans[i]->backupMade = false;
    }
  if (n > 1) OsLetInterrupts();
  return ok;
}

void ReleaseOutput(OutputPlan* p) {
  if (p->output == nullptr) return;  // a plan never aimed (no map) holds nothing
  if (p->newMade) RemoveFile(p->newOutput);
  if (p->partial) RemoveFile(p->output);
  OsDeleteOnInterrupt(p->slotNew, nullptr);
  OsDeleteOnInterrupt(p->slotDirect, nullptr);
  UnlockFile(&p->newLock);
}
