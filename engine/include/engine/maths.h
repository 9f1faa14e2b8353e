#pragma once
// The float maths every program that links the engine computes with: the
// same bits on every processor and C library.
//
// A C library's sinf, atan2f or acosf may round its last bit differently on
// another processor (arm64's glibc and amd64's parted on one atan2f in a
// thousand), and a run that draws a different bit once parts from its
// recording soon after. So the engine defines the C library's own float
// functions that the game and the physics library call: sinf, cosf, sincosf,
// tanf, asinf, acosf, atanf, atan2f, powf, exp2f, log2f. Each is plain double
// arithmetic (argument reduction, a series, one rounding to float at the end),
// built without contraction; their results are within one unit in the last
// place and almost always correctly rounded. The program's own definitions
// take the place of the C library's for every call in the process, those the
// shared Bullet libraries make included (an executable's definitions come
// first when the dynamic linker binds a symbol), and a static link on the
// phone binds Bullet's calls to them directly. So `std::sin(float)`,
// `glm::angleAxis` and Bullet's integration all compute the same here as on a
// phone. Double-precision functions (std::sin(double)) stay the C library's:
// the simulation computes in float.
//
// fmodf, hypotf and sqrtf are left to the C library: they are exact or
// correctly rounded everywhere.

namespace engine {

/// True when every function listed above resolves, for the whole process, to
/// the engine's definition (shared libraries such as Bullet included); false
/// names a link that left one to the C library (see `maths_not_in_use`).
bool maths_in_use();
/// The first of those functions the process does not take from the engine, or nullptr.
const char* maths_not_in_use();

}  // namespace engine
