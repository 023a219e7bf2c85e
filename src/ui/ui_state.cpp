#include "ui/ui_state.h"

#include "i18n.h"
#include "util/logging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTabWidget>

namespace cvn::ui
{
namespace
{
const util::Logger& log()
{
    return util::get_logger("cvn.ui");
}
} // namespace

UiState::UiState(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(SAVE_DELAY_MS);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
}

UiState::~UiState()
{
    // A last change shortly before the process ends is still written.
    flush();
}

UiState::Restoring::Restoring(UiState& state) : m_state(state)
{
    ++m_state.m_restoring;
}

UiState::Restoring::~Restoring()
{
    --m_state.m_restoring;
}

json UiState::load() const
{
    json ui = json::object();
    const i18n::ConfigFile file = i18n::load_config();
    if (const auto it = file.value.find("ui"); it != file.value.end() && it->is_object())
        ui = *it;
    for (const auto& [key, value] : m_pending)
        ui[key] = value;
    return ui;
}

json UiState::get(std::string_view key, const json& fallback) const
{
    const json ui = load();
    const auto it = ui.find(key);
    return it == ui.end() ? fallback : *it;
}

void UiState::save(const std::string& key, json value)
{
    if (is_restoring())
        return;
    m_pending[key] = std::move(value);
    m_timer.start();
}

bool UiState::flush()
{
    m_timer.stop();
    if (m_pending.empty())
        return true;
    try
    {
        json config = i18n::config_for_update();
        json ui = json::object();
        if (const auto it = config.find("ui"); it != config.end() && it->is_object())
            ui = *it;
        for (const auto& [key, value] : m_pending)
            ui[key] = value;
        config["ui"] = std::move(ui);
        i18n::write_config(config);
    }
    catch (const std::exception& e)
    {
        // The view state is cosmetic: keep it queued for the next flush and never take the language with it.
        log().warning(std::string("The view state was not saved: ") + e.what());
        return false;
    }
    m_pending.clear();
    return true;
}

void UiState::reset()
{
    m_pending.clear();
    m_timer.stop();
    i18n::ConfigFile file = i18n::load_config();
    if (file.status != i18n::ConfigStatus::read || !file.value.contains("ui"))
        return;
    file.value.erase("ui");
    i18n::write_config(file.value);
}

void UiState::persist_subtabs(QTabWidget* tabs, const std::string& key)
{
    const std::string name = "subtab." + key;
    const json stored = get(name);
    if (stored.is_number_integer())
    {
        const auto index = stored.get<std::int64_t>();
        if (index >= 0 && index < tabs->count())
        {
            const Restoring guard(*this);
            tabs->setCurrentIndex(static_cast<int>(index));
        }
    }
    connect(tabs, &QTabWidget::currentChanged, tabs, [this, name](int index) { save(name, index); });
}

UiState& ui_state()
{
    static QPointer<UiState> instance;
    if (instance.isNull())
    {
        QCoreApplication* app = QCoreApplication::instance();
        instance = new UiState(app);
        if (app != nullptr)
            QObject::connect(app, &QCoreApplication::aboutToQuit, instance.data(), [] {
                if (!instance.isNull())
                    instance->flush();
            });
    }
    return *instance;
}
} // namespace cvn::ui
