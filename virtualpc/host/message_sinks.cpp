// Device messages and the transcript.
#include "virtualpc/host/message_sinks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "virtualpc/host/host_context.h"
#include "virtualpc/host/power_switch.h"
#include "virtualpc/host/terminal.h"
#include "virtualpc/cpu/core.h"
#include "virtualpc/host/transcript.h"

namespace pc {
namespace {

// Messages of devices that start before the terminal front-end (a pty announcing its
// path): the terminal's screen would hide them, so the status line repeats them.
std::mutex earlyLock;
std::string earlyMessages;

// The latest device messages, so that a pty's path shown for a moment can be read again.
constexpr std::size_t RecentMessages = 5;
std::mutex recentLock;
std::vector<std::string> recent;

void Remember(const std::string& text) {
  std::lock_guard guard(recentLock);
  if (recent.size() == RecentMessages) recent.erase(recent.begin());
  recent.push_back(text);
}

struct TranscriptFile {
  std::FILE* file = nullptr;
  std::string path;
  std::string buffer;
  TranscriptEncoder encoder;
  std::string error;  // the first write failure
};
TranscriptFile transcriptFile;

constexpr std::size_t TranscriptChunk = 4096;

void WriteTranscriptBuffer() {
  TranscriptFile& t = transcriptFile;
  if (!t.file || t.buffer.empty()) return;
  if (t.error.empty() && std::fwrite(t.buffer.data(), 1, t.buffer.size(), t.file) != t.buffer.size())
    t.error = "cannot write the transcript " + t.path + ": " + std::strerror(errno);
  t.buffer.clear();
}

}  // namespace

namespace {

void RouteDeviceMessage(const std::string& text) {
  CpuThreadSection section;
  Remember(text);
  if (TerminalFrontEndRunning()) {
    TerminalStatus(text);
    return;
  }
  WriteToStandardError(text);
  if (Config().display == Display::Terminal) {
    std::lock_guard guard(earlyLock);
    earlyMessages += earlyMessages.empty() ? text : "; " + text;
  }
}

}  // namespace

std::vector<std::string> RecentDeviceMessages() {
  std::lock_guard guard(recentLock);
  return recent;
}

void ShowEarlyDeviceMessages() {
  std::string text;
  {
    std::lock_guard guard(earlyLock);
    text.swap(earlyMessages);
  }
  if (!text.empty() && TerminalFrontEndRunning()) TerminalStatus(text);
}

bool OpenTranscript(const std::string& path, std::string* error) {
  TranscriptFile& t = transcriptFile;
  t.file = std::fopen(path.c_str(), "wbe");  // close-on-exec: no child inherits it
  if (!t.file) {
    *error = "cannot create the transcript " + path + ": " + std::strerror(errno);
    return false;
  }
  t.path = path;
  t.error.clear();
  t.encoder = TranscriptEncoder();
  t.buffer.reserve(TranscriptChunk + 8);
  return true;
}

namespace {

// The bytes come from whichever task writes to standard output, on its own stack: the
// file's write runs below the task's counted block, so a task's "Stack free" and its stack
// check are the same with a transcript as without.
void RecordTranscriptByte(unsigned char c) {
  CpuThreadSection section;
  TranscriptFile& t = transcriptFile;
  if (!t.file) return;
  t.encoder.Put(c, t.buffer);
  if (t.buffer.size() >= TranscriptChunk) core::RunBelowCountedBlock(WriteTranscriptBuffer);
}

}  // namespace

void InstallMessageSinks() {
  MessageSinks sinks;
  sinks.message = RouteDeviceMessage;
  sinks.transcript = RecordTranscriptByte;
  SetMessageSinks(sinks);
}

bool CloseTranscript(std::string* error) {
  CpuThreadSection section;
  TranscriptFile& t = transcriptFile;
  if (!t.file) return true;
  t.encoder.Finish(t.buffer);
  WriteTranscriptBuffer();
  if (std::fclose(t.file) != 0 && t.error.empty())
    t.error = "cannot write the transcript " + t.path + ": " + std::strerror(errno);
  t.file = nullptr;
  *error = t.error;
  return t.error.empty();
}

}  // namespace pc
