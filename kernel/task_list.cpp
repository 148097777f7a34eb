// The task table and the ready lists (the list operations are inline, task_list.h).
#include "kernel/kernel.h"

namespace kernel {

TaskRec TaskTable[MaxTasks + 1];
TaskList ReadyList[MaxPriority + 1];
TaskRec* CurrentTask = nullptr;
std::uint16_t ReadyLevels = 0;

}  // namespace kernel
