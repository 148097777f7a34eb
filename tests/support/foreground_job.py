"""Run a command as the terminal's foreground job that nobody takes the terminal back from.

    foreground_job.py CODE_FILE COMMAND [ARG...]

The command gets a process group of its own and the terminal's foreground, as a shell's
foreground job does, so that SIGTSTP really stops it (a stop of a group whose parent is in
another session, as a tmux pane's command is, would be discarded). Unlike a shell, this
parent never takes the terminal back when the job stops and never continues it: what stops
and continues it is only what the test sends. The job's process id goes to CODE_FILE.pid
once it runs (tests running side by side may run the same program: a search by name could
find another test's), its exit code to CODE_FILE.
"""
import os
import signal
import sys


def main():
    code_file, command = sys.argv[1], sys.argv[2:]
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execvp(command[0], command)
    try:
        os.setpgid(child, child)
        os.tcsetpgrp(0, child)
    except OSError:
        pass  # the child was first
    with open(code_file + ".pid.new", "w") as f:
        f.write("%d\n" % child)
    os.rename(code_file + ".pid.new", code_file + ".pid")
    while True:
        _, status = os.waitpid(child, 0)  # stops are not reported: only the end
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
    try:
        os.tcsetpgrp(0, os.getpgrp())  # the terminal back to whoever started this
    except OSError:
        pass
    with open(code_file, "w") as f:
        f.write("exit=%d\n" % (os.waitstatus_to_exitcode(status) if os.WIFEXITED(status)
                                else 128 + os.WTERMSIG(status)))


main()
