#pragma once
namespace engine { class Engine; }

namespace sdk {

/// Connects the ad sandbox to a running engine (event delivery point of the frame).
void attach_sandbox(engine::Engine& e);

}  // namespace sdk
