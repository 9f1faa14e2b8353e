/*
 * Passes the ad layer's messages to the engine log under the tag "ads". ShowLog applies the
 * configured level, while Write prints whatever it is given, so a message that must appear at any
 * level goes to Write directly.
 */
#include "ads/logs.h"

#include "ads/config.h"
#include "engine/log.h"

void Logs::ShowLog(std::string_view message, LogType logType) {
    // Errors never need the configuration: a faulty asset reports itself through here.
    if (logType == LogType::Error) {
        Write(message, logType);
        return;
    }
    const AdSequence* config = AdSequence::Instance();
    // Without a configuration, warnings and plain logs are dropped.
    if (!config || config->logType != NetworkType::LogLevel::Full) return;
    if (logType == LogType::Warning || logType == LogType::Log) Write(message, logType);
}

void Logs::Write(std::string_view message, LogType logType) {
    switch (logType) {
    case LogType::Log: engine::log::write(engine::log::Level::info, "ads", message); break;
    case LogType::Warning: engine::log::write(engine::log::Level::warn, "ads", message); break;
    default: engine::log::write(engine::log::Level::error, "ads", message); break;
    }
}
