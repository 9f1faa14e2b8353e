#pragma once
// Every test program fails a test that writes an error line to the engine's
// log, unless the test declares the error while it is written:
//
//     test::ExpectErrors refused("scene", "scene not loaded");
//     EXPECT_FALSE(e.load_scene("Bad"));
//
// The declaration lasts for its scope and needs at least one matching line
// before it ends, so a test that says it expects an error also proves it came.
// The main of every test program (log_guard.cpp) installs the watcher.
#include <cstddef>
#include <string>

namespace test {

/// Error lines of `component` ("" for any) whose text contains `text` ("" for
/// any) are expected while this lives; at least `at_least` of them must come.
class ExpectErrors {
public:
    explicit ExpectErrors(std::string component, std::string text = {}, std::size_t at_least = 1);
    ~ExpectErrors();
    ExpectErrors(const ExpectErrors&) = delete;
    ExpectErrors& operator=(const ExpectErrors&) = delete;

    /// Matching lines so far.
    std::size_t seen() const;

private:
    friend struct LogGuard;
    std::string component_;
    std::string text_;
    std::size_t at_least_;
    std::size_t seen_ = 0;
};

/// Watches the log for the rest of the program (called once by the tests' main).
void install_log_guard();

}  // namespace test
