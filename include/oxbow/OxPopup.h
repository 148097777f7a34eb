// The popup unit OxPopup: keyboard hook, hotkeys that wake tasks, the status dump hotkey
// and the DOS command interpreter run as a task.
#pragma once

#include "popup/popup.h"
