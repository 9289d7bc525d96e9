#pragma once

namespace tarnhold {

// Which kind of resource a packed source belongs to; it chooses the upload path.
enum class SourceKind { Nixconf = 0, Function = 1 };

}  // namespace tarnhold
