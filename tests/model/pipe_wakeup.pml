/* The pipe's wake-up protocol: one reader and one writer share a ring of CAP bytes under
 * the Critical semaphore; a reader finding it empty waits on RBlocked, a writer finding it
 * full waits on WBlocked; each side signals the other's gate only when someone waits on it
 * (SemWaiting), and a wait begins by clearing the gate (SemClearWait).
 *
 * With MEND defined, giving up Critical and starting the wait on the gate are one step for
 * every other task (the pipe holds the exclusive flag across both). Without it a switch
 * may fall between them: the partner then finds nobody waiting and signals nothing, and the
 * clearing wait throws away any signal, so the waiter sleeps with work pending.
 *
 * Checked: every byte written is read (an LTL property), and no run ends with a task
 * blocked (spin's invalid end states).
 */

#define N 3     /* bytes the writer sends */
#define CAP 1   /* ring capacity: the writer has to wait too */

/* A kernel semaphore as far as the protocol uses it: count, and the one task that can
 * wait on it (the gates have exactly one waiter each). */
typedef Gate {
  byte count;
  bool waiting;
  bool woken
};

byte critical = 1;   /* Critical: mutual exclusion; a blocked SemWait waits on the guard */
Gate rblocked, wblocked;
byte used = 0;
byte free = CAP;
byte wanted = 0;     /* WriteWanted */
byte sent = 0;
byte got = 0;

inline SemWaitCritical() { atomic { critical > 0 -> critical-- } }

/* SemSignal: hand the count to the waiter, or keep it. */
inline SignalCritical() { critical++ }
inline SignalGate(g) {
  if
  :: g.waiting -> g.waiting = false; g.woken = true
  :: else -> g.count++
  fi
}

/* SemClearWait's first half: the count cleared and the task on the wait list. */
inline StartClearWait(g) { g.count = 0; g.waiting = true }
inline FinishWait(g) { g.woken -> g.woken = false }

inline ReleaseAndWait(g) {
#ifdef MEND
  atomic { SignalCritical(); StartClearWait(g) };
#else
  SignalCritical();
  atomic { StartClearWait(g) };
#endif
  FinishWait(g)
}

active proctype Writer() {
  do
  :: sent < N ->
     SemWaitCritical();
     if
     :: free < 1 -> wanted = 1; ReleaseAndWait(wblocked); SemWaitCritical()
     :: else -> skip
     fi;
     if
     :: free >= 1 -> free--; used++; sent++
     :: else -> skip
     fi;
     wanted = 0;
     atomic { if :: rblocked.waiting -> SignalGate(rblocked) :: else -> skip fi };
     SignalCritical()
  :: else -> break
  od
}

active proctype Reader() {
  do
  :: got < N ->
     SemWaitCritical();
     if
     :: used == 0 -> ReleaseAndWait(rblocked); SemWaitCritical()
     :: else -> skip
     fi;
     if
     :: used > 0 -> used--; free++; got++
     :: else -> skip
     fi;
     atomic { if :: wblocked.waiting && free >= wanted -> SignalGate(wblocked) :: else -> skip fi };
     SignalCritical()
  :: else -> break
  od
}

ltl everything_read { <> (got == N) }
