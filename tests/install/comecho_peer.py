"""The other end of comecho's COM1: runs COMECHO.EXE under the installed runner with COM1
connected to a socket of its own on the loopback, sends lines and checks each answer, then
ends the program with "bye". Exits 0 when every answer came back and the program ended
with exit code 0.

Usage: comecho_peer.py RUNNER COMECHO.EXE SCREEN-DUMP
"""
import socket
import subprocess
import sys

runner, exe, dump = sys.argv[1:]
server = socket.socket()
server.bind(("127.0.0.1", 0))  # a free port of the system's choice: runs in parallel never meet
server.listen(1)
port = server.getsockname()[1]
program = subprocess.Popen([runner, exe, "--display", "none", "--timeout", "60",
                            "--serial1", "tcp:127.0.0.1:%d" % port, "--screen-dump", dump],
                           stderr=subprocess.PIPE)


def fail(why):
    program.kill()
    program.wait()
    print("FAIL: " + why + "\nrunner said: " + program.stderr.read().decode())
    sys.exit(1)


server.settimeout(60)
try:
    peer, _ = server.accept()
except socket.timeout:
    fail("COM1 never connected")
peer.settimeout(30)
for line, answer in [(b"hello", b"HELLO\r\n"), (b"Oxbow 386", b"OXBOW 386\r\n")]:
    peer.sendall(line + b"\r\n")
    got = b""
    try:
        while answer not in got:
            more = peer.recv(64)
            if not more:
                break
            got += more
    except socket.timeout:
        pass
    if answer not in got:
        fail("sent %r, got %r back" % (line, got))
peer.sendall(b"bye\r\n")
try:
    status = program.wait(90)
except subprocess.TimeoutExpired:
    fail("the program did not end after bye")
if status != 0:
    fail("exit status %d" % status)
print("PASS")
