#pragma once

#include "json.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <string>
#include <string_view>

class QTabWidget;

namespace cvn::ui
{
// The remembered view (window geometry, sub-tabs, column widths, Help Center size) under config.json's "ui"
// key. Only cosmetic state belongs here. Saves are queued and written together 800 ms after the last one,
// through the one atomic writer of config.json, keeping every other key (the language). GUI thread only.
class UiState : public QObject
{
public:
    // The debounce of save, in milliseconds.
    static constexpr int SAVE_DELAY_MS = 800;

    explicit UiState(QObject* parent = nullptr);
    ~UiState() override;

    // Opens a restoring guard for its lifetime; guards nest. While one is open save does nothing, so a
    // programmatic change of a remembered widget is never written back.
    class Restoring
    {
    public:
        explicit Restoring(UiState& state);
        ~Restoring();
        Restoring(const Restoring&) = delete;
        Restoring& operator=(const Restoring&) = delete;

    private:
        UiState& m_state;
    };
    bool is_restoring() const { return m_restoring > 0; }

    // The "ui" object with the values still queued laid over it; empty when the file is missing, unusable or
    // its "ui" is not an object. Never throws.
    json load() const;
    // load()'s value for the key, or the fallback.
    json get(std::string_view key, const json& fallback = nullptr) const;

    // Queues the value and restarts the debounce; ignored while restoring.
    void save(const std::string& key, json value);
    // Writes what is queued, if anything, merged into the file's "ui" object. Returns false (and keeps the
    // queue for the next attempt, logging why) when config.json exists but cannot be used, so it is left
    // byte-identical, or when the write fails. Never throws.
    bool flush();
    // Drops the queue and removes "ui" from config.json. Leaves a missing or unusable file untouched; write
    // errors propagate (std::system_error, std::filesystem::filesystem_error).
    void reset();

    // Restores the tab widget's index from "subtab.{key}" (an integer in range, inside a guard) and saves it
    // there on every later change outside a guard.
    void persist_subtabs(QTabWidget* tabs, const std::string& key);

    bool has_pending() const { return !m_pending.empty(); }

private:
    std::map<std::string, json> m_pending;
    QTimer m_timer;
    int m_restoring = 0;
};

// The process's one store, created on first use as a child of the application (so it needs one).
UiState& ui_state();
} // namespace cvn::ui
