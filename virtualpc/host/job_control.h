// Job control of the virtual PC (job_control.cpp): SIGTSTP stops the program with the
// terminal as it was found, SIGCONT takes the terminal again and redraws the whole screen.
#pragma once

namespace pc {

// Before the terminal front-end starts, which sets dispositions of its own: what the
// stop and continue signals were at power-on (ignored then, each stays ignored).
void NoteJobSignals();
// On the CPU thread, once the front-end runs: the signals are held from then on in every
// thread and taken by the job-control thread alone.
void StartJobControl();
// Before the front-end stops: no suspension may meet its end. Stops and continues still
// pending are dropped, and the dispositions and the CPU thread's mask are put back.
void StopJobControl();

}  // namespace pc
