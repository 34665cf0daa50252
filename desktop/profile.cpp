/*
 * Builds the text of a fresh note in memory and writes it to disk in one go, after checking the
 * path and making the folders it needs.
 */
#include "desktop/profile.hpp"

#include "library/atomic_write.hpp"
#include "library/folders.hpp"

namespace quorivane {

std::string profile_text(std::string_view name) {
    // Copied because the joins with + below need a std::string, not a view.
    const std::string n(name);
    std::string text = "=== PROFILE: " + n + " ===\n";
    text += "\n";
    text += "Name: " + n + "\n";
    text +=
        "\n"
        "Description:\n"
        "[Add a detailed description here]\n"
        "\n"
        "Appearance:\n"
        "- Hair: \n"
        "- Eyes: \n"
        "- Height: \n"
        "- Distinctive features: \n"
        "\n"
        "Personality:\n"
        "[Describe character traits]\n"
        "\n"
        "Background:\n"
        "[Backstory and important information]\n"
        "\n"
        "Relationships:\n"
        "[Connections to other characters/locations]\n"
        "\n"
        "Notes:\n"
        "[Additional important details]\n";
    return text;
}

std::expected<void, std::string> write_profile(const std::string& path, std::string_view name) {
    // The system would cut the path short at a NUL and write some other file.
    if (path.find('\0') != std::string::npos)
        return std::unexpected("The path must not contain the NUL character");
    // A bare file name such as "note.txt" has no slash, so no folder is made for it.
    if (const auto slash = path.rfind('/'); slash != std::string::npos) {
        // "/a/b/note.txt" has its last slash at 4 and gives "/a/b"; "/note.txt" has it at 0 and
        // keeps that one character, since an empty folder name would not mean the root.
        const std::string_view folder = std::string_view(path).substr(0, slash == 0 ? 1 : slash);
        if (auto made = make_folders(folder); !made) return made;
    }
    return write_file_atomically(path, profile_text(name));
}

}  // namespace quorivane
