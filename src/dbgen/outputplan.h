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
// A run's DB file and its segment map are two outputs of this one kind,
// each with a plan of its own; PutOutputsInPlace puts both in place
// together, the DB file last.
#ifndef KELDRA_DBGEN_OUTPUTPLAN_H_
#define KELDRA_DBGEN_OUTPUTPLAN_H_

#include "base/failure.h"
#include "platform/dospath.h"
#include "platform/dosstream.h"
#include "platform/files.h"

// Where pass two (or the map) writes. `name` is the output as its heading
// and its messages show it, `role` what they call it; `path` is the file
// written: the output itself, created or emptied in place, or (`fresh`) a
// new file beside it, made a regular file with the permission bits `mode`,
// which the driver then renames over the output.
struct DbTarget {
  const char* name;
  const char* path;
  bool fresh;
  int mode;
  const char* role = "output";
};

// Creates the file `target` names as `f`: 0, or the reason it could not
// (`f` closed again).
int CreateTarget(DosFile* f, const DbTarget& target);

// Which of a run's outputs a plan is for: the names its messages give it,
// the hidden names it makes and the interrupt slots of its files.
enum class PlanFor { kOutput, kMap };

// One run's plan for one output, from AimOutput to ReleaseOutput.
struct OutputPlan {
  const char* output = nullptr;  // the output, as named
  const char* role = "output";   // what the messages call it
  const char* newRole = "new output";
  const char* besideTemp = ".keldra-new";  // the hidden name's end beside the intermediate file
  int slotNew = kSlotNewOutput;            // the interrupt slots of its files
  int slotDirect = kSlotDirectOutput;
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
  char backup[kPathSize] = {};       // a second name of the old output while the next one goes in
  bool backupMade = false;
  bool noOld = false;  // put in place where there was no old output
};

// Looks once at what the output `output` is (a file, one to be made, a
// link, a device or a pipe) and so how it is to be written: by a rename,
// in place or directly. Everything after asks the plan, never the path
// again, so that one run makes one choice.
void AimOutput(OutputPlan* p, const char* output, PlanFor what = PlanFor::kOutput);

// True when the output is written as it is opened (a device, a pipe,
// standard output) rather than as a file put in place.
bool WrittenDirectly(const OutputPlan& p);

// The file the output replaces, once AimOutput looked at it: the output, or
// the end of the link it is.
const char* ReplacedFile(const OutputPlan& p);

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

// For --check: the output AimOutput looked at is only read and compared,
// and must be a file to read, or none (which differs); what the conversion
// writes goes to a file of the run's own in the system's folder for
// temporary files, ending in `tag`, made privately and held by the plan's
// lock, and deleted at the end. `f` is a stream of the run's, free by then.
// Returns true, or false with `err` saying why.
bool PlanChecked(OutputPlan* p, const char* tag, DosFile* f, Failure* err);

// Tells the plan how pass two ended: `ok`, whether it `opened` what it
// writes, and how many bytes it wrote.
void OutputWritten(OutputPlan* p, bool ok, bool opened, long long size);

// Puts the complete new output in its place: renamed over the old one, or
// copied into it through `fpo` and `scratch` (streams of the run's that are
// free by then). An interrupt at any moment leaves the old output or the new
// one, and nothing else. Returns true, or false with `err` saying why.
bool PutOutputInPlace(OutputPlan* p, DosFile* fpo, DosFile* scratch, Failure* err);

// Puts the `n` complete new outputs of `plans` in place as one step, the
// last of them last, with the interrupts held throughout: a run that fails
// on one of them puts back the old files of those before it where a second
// name of each was kept (a file replaced by a rename); only a run killed
// outright between two of them leaves the outputs before it new and the
// rest old, and so the last one older than its input, for the next run to
// make again.
bool PutOutputsInPlace(OutputPlan* const* plans, int n, DosFile* fpo, DosFile* scratch,
                       Failure* err);

// Deletes what the plan made and did not put in place (a new output, a
// partial output written directly), forgets its interrupt slots and lets go
// of its lock. The run's streams must be closed first.
void ReleaseOutput(OutputPlan* p);

#endif  // KELDRA_DBGEN_OUTPUTPLAN_H_
