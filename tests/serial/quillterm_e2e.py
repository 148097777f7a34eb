#!/usr/bin/python3
"""Quillterm end to end: the program runs headless from a key script, a real peer sits on
the other end of its serial line (pyserial on the pty backend, or the master of a pty pair
whose slave Quillterm opens as a tty), and the screen dumps and transcript are checked.

    quillterm_e2e.py QUILLTERM terminal|line-format|soak
"""
import os
import re
import subprocess
import sys
import tempfile
import termios
import time

import serial  # Debian's python3-serial

QUILLTERM = sys.argv[1]
CASE = sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def start(keys, tmp, extra):
    dump = os.path.join(tmp, "screen")
    transcript = os.path.join(tmp, "transcript")
    proc = subprocess.Popen(
        [QUILLTERM, "--display", "none", "--keys", keys, "--screen-dump", dump,
         "--transcript", transcript, "--timeout", "60"] + extra,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return proc, dump, transcript


def pty_path(proc):
    line = proc.stderr.readline().decode()
    match = re.search(r"COM1: pty (\S+)", line)
    if not match:
        sys.exit("no pty announced: %r" % line)
    return match.group(1)


def read_until(port_read, wanted, seconds=20):
    got = b""
    deadline = time.time() + seconds
    while wanted not in got and time.time() < deadline:
        got += port_read()
    return got


def finish(proc):
    rest = proc.stderr.read().decode()
    code = proc.wait(timeout=90)
    check(code == 0, "exit code %d (stderr %r)" % (code, rest))


def screen(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    check(len(lines) == 26 and all(len(l) == 80 for l in lines[:25]), "dump %s is 25 lines of 80" % path)
    return [l.rstrip() for l in lines[:25]]


def terminal():
    """Typed keys reach the peer, its bytes reach the screen, echo, Alt-X keeps the form."""
    keys = ("<wait 300ms><Tab><Tab><Down>"        # parity: None -> Space
            "<F1><wait 500ms>hi<F1>"               # F1 in terminal mode sends 59, ';'
            "<wait 2s><A-e>x<A-e>y<wait 1s><dump>"
            "<A-x><wait 500ms><dump>"
            "<Down><wait 300ms><dump>"             # still on the parity field: Space -> Odd
            "<Esc>")
    with tempfile.TemporaryDirectory() as tmp:
        proc, dump, _ = start(keys, tmp, ["--serial1", "pty"])
        peer = serial.Serial(pty_path(proc), 9600, timeout=0.1)
        got = read_until(lambda: peer.read(64), b"hi;")
        check(got.startswith(b"hi;"), "peer received typed keys and F1 as 59: %r" % got)
        peer.write(b"Hello from the peer\r\n")
        got += read_until(lambda: peer.read(64), b"xy")
        check(got == b"hi;xy", "peer received echoed keys as well: %r" % got)
        finish(proc)
        peer.close()

        term = screen(dump + ".1")
        check(term[0].startswith("Quillterm V1.00") and "Oxbow demonstration, 2026" in term[0], "terminal title")
        check(term[1] == "-" * 40, "terminal rule")
        check("Quillterm online..." in term, "online line")
        check("Hello from the peer" in term, "peer's line on the screen: %r" % term)
        check("Echo is on" in term and any(l.endswith("Echo is off") for l in term), "echo messages: %r" % term)
        on = term.index("Echo is on")
        # x is echoed on the line after "Echo is on"; y, typed with echo off, is not.
        check(term[on + 1] == "xEcho is off", "echo of x, none of y: %r" % term[on + 1])
        form = screen(dump + ".2")
        check(form[0].strip().startswith("Quillterm V1.00"), "form title")
        check(form[1].strip() == "=" * 44, "form rule")
        check(form[7].strip() == "Parity..........:  Space", "parity choice kept: %r" % form[7])
        check(form[5].strip() == "Com-Port........:  Com1:", "port line: %r" % form[5])
        check(form[23].strip() == "F1 = Terminal mode  /  Esc = Exit", "help line")
        check(screen(dump + ".3")[7].strip() == "Parity..........:  Odd", "current field kept after Alt-X")
        final = screen(dump)
        check(final[0] == "Have a nice day...", "goodbye: %r" % final[0])


def line_format():
    """The form's choices open the line with the driver's numbers: Com2, 19200, even, 7, 2."""
    master, slave = os.openpty()
    slave_path = os.ttyname(slave)
    keys = ("<wait 300ms><Tab><Down>"   # rate 9600 -> 19200
            "<Tab><Up>"                 # parity None -> Even
            "<Tab><Up>"                 # data bits 8 -> 7
            "<Tab><Down>"               # stop bits 1 -> 2
            "<Tab><Down>"               # back to the port: Com1 -> Com2
            "<F1><wait 300ms>s<wait 2s><dump><A-x><wait 300ms><Esc>")
    with tempfile.TemporaryDirectory() as tmp:
        proc, dump, _ = start(keys, tmp, ["--serial2", slave_path])
        os.set_blocking(master, False)

        def read_master():
            time.sleep(0.01)
            try:
                return os.read(master, 256)
            except BlockingIOError:
                return b""

        got = read_until(read_master, b"s")
        check(got == b"s", "typed key arrived on COM2: %r" % got)
        attrs = termios.tcgetattr(slave)
        cflag = attrs[2]
        check(attrs[5] == termios.B19200 and attrs[4] == termios.B19200, "tty set to 19200 baud")
        # A pty keeps the rate and the stop bits it is set to but always reports 8 data bits
        # without parity, so the data bits are checked by what reaches the screen below.
        check(cflag & termios.CSTOPB, "2 stop bits")
        # Seven data bits: the top bit never reaches the screen.
        os.write(master, bytes([0xC1, 0xC2, 0x0D, 0x0A]))
        finish(proc)
        term = screen(dump + ".1")
        check("AB" in term, "bytes masked to 7 bits shown as AB: %r" % term[8:12])
    os.close(master)
    os.close(slave)


def soak():
    """The peer sends at 19200 baud for about ten seconds; every byte reaches the screen in order."""
    lines = ["%04d %s" % (i, "".join(chr(33 + (i + k) % 90) for k in range(90))) for i in range(200)]
    stream = "".join(l + "\r\n" for l in lines).encode()
    seconds = len(stream) * 10 / 19200
    keys = "<wait 300ms><Tab><Down><F1><wait 500ms>s<wait %dms><A-x><wait 300ms><Esc>" % int((seconds + 6) * 1000)
    with tempfile.TemporaryDirectory() as tmp:
        proc, dump, transcript = start(keys, tmp, ["--serial1", "pty"])
        peer = serial.Serial(pty_path(proc), 19200, timeout=0.1)
        got = read_until(lambda: peer.read(8), b"s")
        check(got == b"s", "sync key: %r" % got)
        peer.write(stream)
        peer.flush()
        finish(proc)
        peer.close()
        with open(transcript, encoding="utf-8") as f:
            text = f.read()
        expected = "".join(l + "\n" for l in lines)
        check(expected in text, "all %d bytes in order on the screen (transcript: %d characters)"
              % (len(stream), len(text)))


def form_keys():
    """Choices and fields wrap both ways; the codes 59 and 60 end editing whether typed as
    F1 and F2 or as ";" and "<", and editing resumes at the field it left."""
    keys = ("<wait 300ms><Up>"               # port: Com1 wraps back to Com2
            "<S-Tab><Down>"                  # field 1 wraps back to 5; stop bits 1 -> 2
            "<Tab><Down><wait 300ms><dump>"  # field 5 wraps on to 1; Com2 wraps on to Com1
            "<lt><wait 300ms><Down>"         # "<": form redrawn, still on the port: Com2
            "<F2><wait 300ms><Down><Down>"   # F2 the same: Com1, Com2
            "<Up><wait 300ms><dump>"         # Com1 again
            ";<wait 500ms>ok<wait 1s><dump>"  # ";" enters terminal mode; loopback shows "ok"
            "<A-x><wait 300ms><Esc>")
    with tempfile.TemporaryDirectory() as tmp:
        proc, dump, _ = start(keys, tmp, ["--serial1", "loopback"])
        finish(proc)
        wrapped = screen(dump + ".1")
        check(wrapped[5].strip() == "Com-Port........:  Com1:", "port wrapped both ways: %r" % wrapped[5])
        check(wrapped[9].strip() == "Stop bits.......:  2", "Shift-Tab reached field 5: %r" % wrapped[9])
        redrawn = screen(dump + ".2")
        check(redrawn[5].strip() == "Com-Port........:  Com1:", "editing resumed on the port: %r" % redrawn[5])
        check(redrawn[9].strip() == "Stop bits.......:  2", "stop bits kept: %r" % redrawn[9])
        check(redrawn[23].strip() == "F1 = Terminal mode  /  Esc = Exit", "form after < and F2")
        term = screen(dump + ".3")
        check("Quillterm online..." in term, "';' entered terminal mode: %r" % term[:8])
        check(term[8] == "ok", "typed keys looped back to the screen: %r" % term[8])


def absent_port():
    """Opening COM2 on a machine without one leaves the program as it is (online, keys go
    nowhere) and says so on standard error."""
    keys = "<wait 300ms><Up><F1><wait 500ms>x<wait 300ms><dump><A-x><wait 300ms><Esc>"
    with tempfile.TemporaryDirectory() as tmp:
        proc, dump, _ = start(keys, tmp, ["--serial1", "loopback"])
        errors = proc.stderr.read().decode()
        proc.wait(timeout=60)
        check(proc.returncode == 0, "exit code %r" % proc.returncode)
        term = screen(dump + ".1")
        check("Quillterm online..." in term, "terminal mode as usual: %r" % term[:8])
        check("COM2: the program opened a port this machine does not have (start it with --serial2 SPEC)"
              in errors, "absent port said on standard error: %r" % errors)


{"terminal": terminal, "line-format": line_format, "soak": soak, "form-keys": form_keys,
 "absent-port": absent_port}[CASE]()
if failures:
    sys.exit(1)
print("1 passed, 0 failed")
