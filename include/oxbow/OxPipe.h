// The pipe unit OxPipe: named, bounded pipes that tasks read and write as text files.
// Call oxpipe::InitPipeUnit() after InitKernel (and after the heap guard, if linked).
#pragma once

#include "pipe/pipe.h"
