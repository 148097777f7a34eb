// A note for whoever runs the machine: a program asked for a device the machine does not
// have. The program goes on as a PC's would (the device stays silent); the note only says
// why. A PC has nowhere to say it outside the program's own screen and keeps quiet; a hosted
// machine shows it among its device messages.
#pragma once

namespace pc {

// `device` is the name a PC gives it: "COM1", "COM2".
void NoteAbsentDevice(const char* device);

}  // namespace pc
