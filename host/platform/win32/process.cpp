#include "platform/process.h"

namespace sarvex::platform {

void prepare_process() {}  // the Windows heap needs no tuning here

}  // namespace sarvex::platform
