#pragma once
// The ad layer's one log function. Every line of the ad layer goes through
// Logs, into the engine's log under the component "ads".
#include <string_view>

/// Severity of a message, numbered as the engine's message types.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

class Logs {
public:
    /// Writes `message` by the configuration's log level: errors always;
    /// warnings and plain messages only with `Full`; asserts and exceptions never.
    static void ShowLog(std::string_view message, LogType logType);
    /// Writes `message` whatever the log level (the service's not-initialized
    /// error, the test screen's reward line). Asserts and exceptions are written as errors.
    static void Write(std::string_view message, LogType logType);
};
