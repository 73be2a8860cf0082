// One job from start to end: options, prologue, the body of every input, the
// closing end-of-job byte and the exit status.
#ifndef QUENDLE_JOB_DRIVER_H
#define QUENDLE_JOB_DRIVER_H

namespace quendle {

// Never returns: the run ends with the number of failures as exit status.
[[noreturn]] void run_job(int argc, char** argv);

}  // namespace quendle

#endif
