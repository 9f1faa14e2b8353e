#include "sdk/sandbox.h"

namespace sdk {

void attach_sandbox(engine::Engine&) {}

}  // namespace sdk
