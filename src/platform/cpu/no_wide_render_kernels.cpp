#include "platform/render_kernels.h"

// For targets without wide kernels of ours: the render runs its portable loops.

namespace quorrel::platform {

const WideRenderKernels* wideRenderKernels() noexcept { return nullptr; }

}  // namespace quorrel::platform
