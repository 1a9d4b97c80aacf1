#pragma once

#include <filesystem>
#include <memory>

#include "app/component.h"
#include "app/component_registry.h"
#include "velk_plugin/imira_plugin.h"

namespace omra_zast::mira_plugin {

// Where the plugin finds its files and the other components.
struct Plugin_environment {
    // Holds "velk_helper.ini", and the data cache when the user may write it
    // (sys/helper_folders.h).
    std::filesystem::path helper_dir;
    const common::Component_registry* registry = nullptr;
};

// Follows each match from start to end: publishes the account to the game, takes the match's
// start and end, and asks the launcher to open the score-detail page at every game end. Serves
// the game's pipe (ticket, pages, screenshots), decorates and uploads the screenshots, and
// serves local images over HTTP. Its state is the launcher mediator's listener. Main thread
// only.
class Mira_plugin final : public common::Component_impl<IMira_plugin, Mira_plugin> {
public:
    // The executable's folder and the process's registry.
    Mira_plugin();
    explicit Mira_plugin(Plugin_environment environment);
    ~Mira_plugin() override;

    bool init() override;
    void tick_slow(double ms_since_start) override;
    std::optional<double> next_tick_due(double ms_since_start) override;
    void uninit() override;

    void register_packet_handler(std::shared_ptr<IPacket_handler> handler) override;
    int reserved_number() override;
    bool reserved_check(int value) override;
    std::int64_t get_lumora_id() override;
    std::string reserved_text() override;
    void set_zone_id_from_web(std::int32_t zone_id) override;
    bool image_http_server_init() override;
    void image_http_server_uninit() override;
    void image_http_server_add_files(const std::map<std::string, std::string>& files) override;
    bool send_to_game(const void* data, std::size_t size) override;

    class Pimpl;

private:
    std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace omra_zast::mira_plugin
