/*
 * Lets a driver client watch and steer the simulated ads. The commands fetch the sandbox service
 * from the engine for each request and keep nothing themselves between requests. One reports the
 * journal and the ads now present, one acts on an ad, and one changes the fill rules. Malformed
 * arguments are refused with a DriverError before anything in the sandbox is changed, and errors
 * the sandbox returns are answered the same way.
 */
#include "driver.h"

#include "engine/engine.h"
#include "sdk/sandbox.h"

// Driver commands of the ad sandbox: the journal, acting on the overlay, fill rules.

using nlohmann::json;

namespace {

sdk::Sandbox& sandbox(Driver& d) { return d.engine().service<sdk::Sandbox>(); }

json entry_json(const sdk::JournalEntry& j) {
    json extras = json::object();
    for (auto& [k, v] : j.extras) extras[k] = v;
    json metadata = json::object();
    // Metadata is one level deeper than extras: each category holds its own keys, so it becomes an
    // object of objects.
    for (auto& [category, values] : j.metadata) {
        json c = json::object();
        for (auto& [k, v] : values) c[k] = v;
        metadata[category] = c;
    }
    return {{"seq", j.seq},           {"network", j.network}, {"kind", j.kind},
            {"unit", j.unit},         {"event", j.event},     {"extras", extras},
            {"metadata", metadata},   {"outcome", j.outcome}, {"latency_ms", j.latency_ms}};
}

json overlay_json(const sdk::Sandbox& s) {
    auto o = s.overlay();
    // With no overlay the answer is JSON null, so callers find the "overlay" key present either
    // way.
    if (!o) return nullptr;
    return {{"network", o->network},      {"kind", o->kind},         {"unit", o->unit},
            {"countdown", o->countdown},  {"reward_earned", o->reward_earned},
            {"can_skip", o->can_skip},    {"can_close", o->can_close}};
}

std::optional<bool> opt_bool(const json& req, const char* key) {
    auto it = req.find(key);
    // Absence stays distinct from an explicit false: an absent key gives an empty optional, false
    // a filled one. 0 and 1 are refused, not converted.
    if (it == req.end()) return std::nullopt;
    if (!it->is_boolean()) throw DriverError(std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
}

}  // namespace

void register_ads_commands() {
    // {"cmd":"ads"} (optional "since": only journal entries with a larger seq)
    Driver::add_command("ads", [](Driver& d, const json& req, json& out) {
        sdk::Sandbox& s = sandbox(d);
        std::uint64_t since = 0;
        if (auto it = req.find("since"); it != req.end()) {
            if (!it->is_number_unsigned()) throw DriverError("\"since\" must be a journal seq (0 or more)");
            since = it->get<std::uint64_t>();
        }
        json journal = json::array();
        // The comparison is strict, so a client can pass the last seq it saw and get only newer
        // entries: since 5 starts at 6. The banners and native ads below are not filtered by it.
        for (const auto& j : s.journal())
            if (j.seq > since) journal.push_back(entry_json(j));
        json banners = json::array();
        for (const auto& b : s.banners())
            banners.push_back({{"network", b.network}, {"unit", b.unit}, {"position", b.position},
                               {"position_name", b.position_name}, {"width", b.width}, {"height", b.height},
                               {"loaded", b.loaded}, {"visible", b.visible}});
        json natives = json::array();
        for (const auto& n : s.natives())
            natives.push_back({{"unit", n.unit}, {"headline", n.headline}, {"call_to_action", n.call_to_action},
                               {"icon", n.icon}, {"adchoices", n.adchoices}, {"views", n.views.size()},
                               {"impression", n.impression}});
        out["journal"] = std::move(journal);
        out["overlay"] = overlay_json(s);
        out["banners"] = std::move(banners);
        out["natives"] = std::move(natives);
        out["paused"] = s.paused();
    });

    // {"cmd":"ad","action":"finish"|"skip"|"close"|"click"} (optional "unit" for a click on a banner or native ad)
    Driver::add_command("ad", [](Driver& d, const json& req, json& out) {
        auto it = req.find("action");
        if (it == req.end() || !it->is_string()) throw DriverError("\"action\" must be \"finish\", \"skip\", \"close\" or \"click\"");
        const std::string a = it->get<std::string>();
        sdk::Action action;
        if (a == "finish") action = sdk::Action::finish;
        else if (a == "skip") action = sdk::Action::skip;
        else if (a == "close") action = sdk::Action::close;
        else if (a == "click") action = sdk::Action::click;
        else throw DriverError("\"action\" must be \"finish\", \"skip\", \"close\" or \"click\", found \"" + a + "\"");
        // Stays empty when the request names no unit, and is passed to act() like that.
        std::string unit;
        if (auto u = req.find("unit"); u != req.end()) {
            if (!u->is_string()) throw DriverError("\"unit\" must be a string");
            unit = u->get<std::string>();
        }
        sdk::Sandbox& s = sandbox(d);
        // act() reports through its returned text; an empty one means there was no error.
        if (std::string error = s.act(action, unit); !error.empty()) throw DriverError(error);
        // Read after the action, so the client sees its effect without a second request.
        out["overlay"] = overlay_json(s);
        out["paused"] = s.paused();
    });

    // {"cmd":"ad_sandbox","unit":U,"fill":bool,"latency_ms":N,"show_fails":bool} (unit "*": every unit)
    Driver::add_command("ad_sandbox", [](Driver& d, const json& req, json& out) {
        auto it = req.find("unit");
        if (it == req.end() || !it->is_string() || it->get<std::string>().empty())
            throw DriverError("\"unit\" must be an ad unit or placement id, or \"*\"");
        const std::string unit = it->get<std::string>();
        sdk::RuleChange c;
        // An optional key that is absent from the request leaves its member as a fresh RuleChange
        // has it.
        c.fill = opt_bool(req, "fill");
        c.show_fails = opt_bool(req, "show_fails");
        if (auto l = req.find("latency_ms"); l != req.end()) {
            if (!l->is_number_integer()) throw DriverError("\"latency_ms\" must be an integer number of milliseconds");
            const auto v = l->get<long long>();
            // The range is tested before the cast to int: 600000 passes, while 600001 and -1 are
            // refused.
            if (v < 0 || v > 600000) throw DriverError("\"latency_ms\" must be from 0 to 600000");
            c.latency_ms = static_cast<int>(v);
        }
        if (auto k = req.find("kind"); k != req.end()) {
            if (!k->is_string()) throw DriverError("\"kind\" must be a string");
            c.kind = k->get<std::string>();
        }
        sdk::Sandbox& s = sandbox(d);
        std::string error;
        if (!s.change_rule(unit, c, error)) throw DriverError(error);
        // Read back after the change, so the answer shows the rule as the sandbox now reports it,
        // including values the request did not mention. "*" becomes an empty unit for this lookup,
        // while change_rule gets it unaltered.
        const sdk::FillRule r = s.rule_for(unit == "*" ? std::string() : unit);
        out["rule"] = {{"fill", r.fill}, {"latency_ms", r.latency_ms}, {"show_fails", r.show_fails}, {"kind", r.kind}};
    });
}
