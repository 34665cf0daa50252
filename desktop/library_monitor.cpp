#include "desktop/library_monitor.hpp"

// Linux: one inotify descriptor read on the main context. Every watched folder is a node of
// the tree (the root, a category folder, an item folder, a picture folder of an item); one
// watch may serve several nodes when a link makes two items share a folder.

#include <glib-unix.h>
#include <glib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "library/files.hpp"
#include "library/layout.hpp"
#include "library/library_walk.hpp"

namespace quorivane {
namespace {

// What the folders are watched for: entries made, removed, renamed, written or changed in
// their attributes, and the folder itself gone.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;
constexpr std::uint32_t entry_added = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t entry_gone = IN_DELETE | IN_MOVED_FROM;

constexpr int root_node = -1;

// A watched folder: the root (category root_node), a category folder (empty item), an item
// folder (empty sub) or a picture folder of an item. Ordered so that an item's picture
// folders follow the item, and a category's items follow the category.
struct Node {
    int category = root_node;
    std::string item;
    std::string sub;

    auto operator<=>(const Node&) const = default;
};

const Category& category_at(int category) { return categories[static_cast<std::size_t>(category)]; }

// The names of the item folders of a category folder, as the walk lists them.
std::vector<std::string> item_folder_names(const std::string& category_folder) {
    std::vector<std::string> names;
    for_each_item(category_folder,
                  [&](const std::string&, std::string_view name) { names.emplace_back(name); });
    return names;
}

class InotifyMonitor final : public LibraryMonitor {
public:
    InotifyMonitor(std::string root, LibraryMonitorEvents events,
                   std::chrono::milliseconds gathering)
        : root_(std::move(root)),
          events_(std::move(events)),
          gathering_(gathering),
          context_(g_main_context_ref_thread_default()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return;
        fd_source_ = g_unix_fd_source_new(fd_, G_IO_IN);
        GUnixFDSourceFunc readable = [](gint, GIOCondition, gpointer self) {
            return static_cast<InotifyMonitor*>(self)->read_events();
        };
        g_source_set_callback(fd_source_, G_SOURCE_FUNC(readable), this, nullptr);
        g_source_attach(fd_source_, context_);
        if (!watch(Node{})) {
            stop_watching();
            return;
        }
        for (int category = 0; category < static_cast<int>(categories.size()); ++category)
            watch_category(category);
        live_ = fd_ >= 0;
    }

    ~InotifyMonitor() override {
        stop_watching();
        drop_source(timer_);
        drop_source(limit_notice_);
        g_main_context_unref(context_);
    }

    InotifyMonitor(const InotifyMonitor&) = delete;
    InotifyMonitor& operator=(const InotifyMonitor&) = delete;

    const std::string& root() const override { return root_; }
    bool live() const override { return live_; }

private:
    static void drop_source(GSource*& source) {
        if (!source) return;
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }

    std::string path_of(const Node& node) const {
        if (node.category == root_node) return root_;
        std::string path = join_path(root_, category_at(node.category).folder);
        if (!node.item.empty()) path = join_path(path, node.item);
        if (!node.sub.empty()) path = join_path(path, node.sub);
        return path;
    }

    // Watches one folder; false when it cannot be watched (gone, not a folder, not
    // readable, or the watch limit was reached, which stops all watching).
    bool watch(const Node& node) {
        if (fd_ < 0) return false;
        if (nodes_.contains(node)) return true;
        int wd = ::inotify_add_watch(fd_, path_of(node).c_str(), watch_mask);
        if (wd < 0) {
            if (errno == ENOSPC) watch_limit_reached();
            return false;
        }
        nodes_.emplace(node, wd);
        watched_[wd].insert(node);
        return true;
    }

    void watch_category(int category) {
        if (!watch(Node{category, {}, {}})) return;
        for (const std::string& item : item_folder_names(path_of(Node{category, {}, {}})))
            watch_item(category, item);
    }

    void watch_item(int category, const std::string& item) {
        if (!watch(Node{category, item, {}})) return;
        for (const Gallery& gallery : galleries_of(category_at(category)))
            watch(Node{category, item, std::string(gallery.folder)});
    }

    // Drops `node` and every node below it.
    void unwatch(const Node& node) {
        auto it = nodes_.lower_bound(node);
        while (it != nodes_.end() && is_within(it->first, node)) {
            auto found = watched_.find(it->second);
            if (found != watched_.end()) {
                found->second.erase(it->first);
                if (found->second.empty()) {
                    ::inotify_rm_watch(fd_, found->first);
                    watched_.erase(found);
                }
            }
            it = nodes_.erase(it);
        }
    }

    static bool is_within(const Node& node, const Node& top) {
        if (top.category == root_node) return true;
        if (node.category != top.category) return false;
        if (top.item.empty()) return true;
        if (node.item != top.item) return false;
        return top.sub.empty() || node.sub == top.sub;
    }

    // After lost events: drops the nodes whose folders are gone and watches what is new.
    void follow_again() {
        std::vector<Node> gone;
        for (const auto& [node, wd] : nodes_)
            if (!is_folder(path_of(node))) gone.push_back(node);
        for (const Node& node : gone) unwatch(node);
        for (int category = 0; category < static_cast<int>(categories.size()); ++category)
            watch_category(category);
    }

    void watch_limit_reached() {
        stop_watching();
        live_ = false;
        if (limit_told_) return;
        limit_told_ = true;
        // Told from the main context, never from inside watch_library or a read.
        limit_notice_ = g_idle_source_new();
        g_source_set_callback(
            limit_notice_,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<InotifyMonitor*>(data);
                g_source_unref(self->limit_notice_);
                self->limit_notice_ = nullptr;
                if (self->events_.too_many_folders) self->events_.too_many_folders();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(limit_notice_, context_);
    }

    // Closing the descriptor drops every watch at once.
    void stop_watching() {
        drop_source(fd_source_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        nodes_.clear();
        watched_.clear();
    }

    gboolean read_events() {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        while (fd_ >= 0) {
            ssize_t length = ::read(fd_, buffer.data(), buffer.size());
            if (length <= 0) break;
            for (ssize_t at = 0; at < length && fd_ >= 0;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                std::string_view name = event->len ? std::string_view(event->name) : "";
                take(event->wd, event->mask, name);
            }
        }
        // The source is gone when the watch limit stopped all watching.
        const gboolean keep = fd_ >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        // The last thing done: the callback may destroy the monitor (GLib holds the source
        // until this returns).
        report_first();
        return keep;
    }

    void take(int wd, std::uint32_t mask, std::string_view name) {
        if (mask & IN_Q_OVERFLOW) {
            // Events were lost: the whole library changed, and folders made meanwhile are
            // watched now.
            note_whole();
            follow_again();
            return;
        }
        auto found = watched_.find(wd);
        if (found == watched_.end()) return;
        if (mask & IN_IGNORED) {
            for (const Node& node : found->second)
                if (auto it = nodes_.find(node); it != nodes_.end() && it->second == wd)
                    nodes_.erase(it);
            watched_.erase(found);
            return;
        }
        // Taking an event may change the watches (and so this set).
        std::vector<Node> owners(found->second.begin(), found->second.end());
        for (const Node& node : owners) {
            if (fd_ < 0) return;
            if (node.category == root_node)
                take_in_root(mask, name);
            else if (node.item.empty())
                take_in_category(node.category, mask, name);
            else if (node.sub.empty())
                take_in_item(node, mask, name);
            else if (const Gallery* gallery = find_gallery(category_at(node.category), node.sub);
                     gallery != nullptr && !name.empty() && is_shown_in(*gallery, name) &&
                     !is_being_written(node, mask, name))
                note_item(node.category, node.item);
        }
    }

    // A picture file just created in a gallery is still being written: it counts when its
    // writer closes it (IN_CLOSE_WRITE), so that the page never reads half a picture. A link
    // (symbolic, or a second name of a file) is whole when it is made and counts at once.
    bool is_being_written(const Node& gallery, std::uint32_t mask, std::string_view name) const {
        if ((mask & IN_CREATE) == 0 || (mask & IN_ISDIR) != 0) return false;
        struct stat info {};
        const std::string path = join_path(path_of(gallery), name);
        if (::lstat(path.c_str(), &info) != 0) return false;
        return S_ISREG(info.st_mode) && info.st_nlink == 1;
    }

    void take_in_root(std::uint32_t mask, std::string_view name) {
        if (name.empty()) {
            if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) note_whole();
            return;
        }
        for (int category = 0; category < static_cast<int>(categories.size()); ++category) {
            if (category_at(category).folder != name) continue;
            note_whole();
            if (mask & entry_gone) unwatch(Node{category, {}, {}});
            if (mask & entry_added) watch_category(category);
        }
    }

    void take_in_category(int category, std::uint32_t mask, std::string_view name) {
        if (name.empty() || is_hidden_name(name)) return;
        Node item{category, std::string(name), {}};
        if (mask & entry_gone) {
            if ((mask & IN_ISDIR) || nodes_.contains(item)) {
                note_whole();
                unwatch(item);
            }
        } else if (mask & entry_added) {
            if (is_folder(path_of(item))) {
                note_whole();
                watch_item(category, item.item);
            }
        } else if (nodes_.contains(item)) {
            note_item(category, item.item);
        }
    }

    void take_in_item(const Node& item, std::uint32_t mask, std::string_view name) {
        if (name == meta_file_name) {
            note_item(item.category, item.item);
        } else if (find_gallery(category_at(item.category), name) != nullptr) {
            note_item(item.category, item.item);
            Node sub{item.category, item.item, std::string(name)};
            if (mask & entry_gone) unwatch(sub);
            if (mask & entry_added) watch(sub);
        }
    }

    void note_item(int category, const std::string& item) {
        pending_.items.insert(ChangedItem{std::string(category_at(category).key), item});
        start_gathering();
    }

    void note_whole() {
        pending_.whole = true;
        start_gathering();
    }

    // Reporting: the first change after a quiet while is reported at once (at the end of the
    // read that brought it) and opens a period of `gathering_`; changes during the period are
    // gathered and reported when it ends, which opens the next period. A period that ends
    // with nothing gathered ends the burst: the next change is again reported at once.
    void start_gathering() {
        if (timer_ || first_) return;
        first_.emplace(std::move(pending_));
        pending_ = {};
        open_period();
    }

    void open_period() {
        timer_ = g_timeout_source_new(static_cast<guint>(gathering_.count()));
        g_source_set_callback(
            timer_,
            +[](gpointer data) -> gboolean {
                static_cast<InotifyMonitor*>(data)->period_ended();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timer_, context_);
    }

    void period_ended() {
        g_source_unref(timer_);
        timer_ = nullptr;
        if (pending_.items.empty() && !pending_.whole) return;
        open_period();
        Pending gathered = std::move(pending_);
        pending_ = {};
        report(gathered);
    }

    // The first change of a burst, after the read that brought it.
    void report_first() {
        if (!first_) return;
        Pending first = std::move(*first_);
        first_.reset();
        report(first);
    }

    struct Pending {
        std::set<ChangedItem> items;
        bool whole = false;
    };

    // The last thing done: the callback may destroy the monitor.
    void report(const Pending& pending) {
        const LibraryChange change{{pending.items.begin(), pending.items.end()}, pending.whole};
        if (events_.changed) events_.changed(change);
    }

    std::string root_;
    LibraryMonitorEvents events_;
    std::chrono::milliseconds gathering_;
    GMainContext* context_;
    int fd_ = -1;
    GSource* fd_source_ = nullptr;
    GSource* timer_ = nullptr;
    GSource* limit_notice_ = nullptr;
    bool live_ = false;
    bool limit_told_ = false;
    std::map<Node, int> nodes_;
    std::map<int, std::set<Node>> watched_;
    // Changes gathered in the current period; the first change of a burst until reported.
    Pending pending_;
    std::optional<Pending> first_;
};

}  // namespace

std::unique_ptr<LibraryMonitor> watch_library(std::string root_folder, LibraryMonitorEvents events,
                                              std::chrono::milliseconds gathering) {
    return std::make_unique<InotifyMonitor>(std::move(root_folder), std::move(events), gathering);
}

}  // namespace quorivane
