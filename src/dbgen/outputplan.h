// Where a run's output goes and how it replaces an earlier one, so that an
// earlier output is never lost to a failed or interrupted run:
//  - replaced: the new output is written beside the file it replaces, as
//    the hidden file of its name, and renamed over it once complete;
//  - in place, for a file that a rename would split from its other names,
//    or beside which nothing can be made: written beside the intermediate
//    file and copied into the output once complete;
//  - directly, for a device, a pipe or a path under /dev, and for a new
//    output where nothing can be made beside it: written as it is opened,
//    and deleted unless it is completed.
#ifndef KELDRA_DBGEN_OUTPUTPLAN_H_
#define KELDRA_DBGEN_OUTPUTPLAN_H_

#include "base/failure.h"
#include "platform/dospath.h"
#include "platform/dosstream.h"
#include "platform/files.h"

// Where pass two writes. `name` is the output as its heading shows it;
// `path` is the file written: the output itself, created or emptied in
// place, or (`fresh`) a new file beside it, made a regular file with the
// permission bits `mode`, which the driver then renames over the output.
struct DbTarget {
  const char* name;
  const char* path;
  bool fresh;
  int mode;
};

// One run's plan for its output, from PlanOutput to ReleaseOutput.
struct OutputPlan {
  const char* output = nullptr;      // the output, as named
  char target[kPathSize] = {};       // the file the output replaces: the output or its link's end
  char newOutput[kPathSize] = {};    // the new output, beside `target` or the intermediate file
  int way = 0;                       // kOsReplace, kOsInPlace or kOsWriteDirect
  int mode = 0;                      // the permission bits of `target`
  long long newSize = 0;             // the bytes of the new output
  int besideReason = 0;              // why no file could be made beside `target`, or 0
  DbTarget written{};                // what pass two writes
  FileLock newLock;                  // no other run writes the new output meanwhile
  bool newMade = false;              // the new output was made: put it in place, or delete it
  bool partial = false;              // a partial output was written directly: delete it
  const Waiting* waiting = nullptr;  // told once before a wait for a lock
};

// Looks once at what the output `output` is (a file, one to be made, a
// link, a device or a pipe) and so how it is to be written: by a rename,
// in place or directly. Everything after asks the plan, never the path
// again, so that one run makes one choice.
void AimOutput(OutputPlan* p, const char* output);

// True when a linked program's intermediate file goes beside the output
// the plan aims at: a file, or one to be made. Beside a device or a pipe
// there is no place for it (it stays beside the program).
bool IntermediateBesideOutput(const OutputPlan& p);

// Chooses how the output AimOutput looked at is written, before the input
// is read: what pass two is to write goes to `p->written`, and the new
// output's name and lock are taken. `tempPath` is the intermediate file,
// which this run holds; `listing` the input, whose name a new output never
// takes. Returns true, or false with `err` saying why: the hidden file is
// there and can be neither used nor removed, no file can be made where a
// new output must be, or the output has the new output's name.
bool PlanOutput(OutputPlan* p, const char* tempPath, const char* listing, Failure* err);

// Tells the plan how pass two ended: `ok`, whether it `opened` what it
// writes, and how many bytes it wrote.
void OutputWritten(OutputPlan* p, bool ok, bool opened, long long size);

// Puts the complete new output in its place: renamed over the old one, or
// copied into it through `fpo` and `scratch` (streams of the run's that are
// free by then). An interrupt at any moment leaves the old output or the new
// one, and nothing else. Returns true, or false with `err` saying why.
bool PutOutputInPlace(OutputPlan* p, DosFile* fpo, DosFile* scratch, Failure* err);

// Deletes what the plan made and did not put in place (a new output, a
// partial output written directly), forgets its interrupt slots and lets go
// of its lock. The run's streams must be closed first.
void ReleaseOutput(OutputPlan* p);

#endif  // KELDRA_DBGEN_OUTPUTPLAN_H_
