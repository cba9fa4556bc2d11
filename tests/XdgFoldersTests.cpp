#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/XdgFolders.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;
namespace XdgFolders = quillmar::Platform::XdgFolders;
using XdgFolders::Base;
using XdgFolders::UserFolder;

namespace {

XdgFolders::Environment environmentOf(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace

TEST(XdgFolders, BaseFoldersTakeAnAbsoluteVariableElseTheirDefaultBelowHome) {
    struct Case {
        Base base;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Base::cache, {}, "/home/ann/.cache"},
        {Base::config, {}, "/home/ann/.config"},
        {Base::data, {}, "/home/ann/.local/share"},
        {Base::state, {}, "/home/ann/.local/state"},
        {Base::cache, {{"XDG_CACHE_HOME", "/var/cache/ann"}}, "/var/cache/ann"},
        {Base::config, {{"XDG_CONFIG_HOME", "/etc/ann/"}}, "/etc/ann"},
        {Base::data, {{"XDG_DATA_HOME", "/srv/data//"}}, "/srv/data"},
        {Base::state, {{"XDG_STATE_HOME", "/"}}, "/"},
        // A relative or empty value is ignored, as the convention asks.
        {Base::cache, {{"XDG_CACHE_HOME", "cache"}}, "/home/ann/.cache"},
        {Base::config, {{"XDG_CONFIG_HOME", ""}}, "/home/ann/.config"},
        {Base::data, {{"XDG_DATA_HOME", "~/data"}}, "/home/ann/.local/share"},
        // Each folder reads only its own variable.
        {Base::state, {{"XDG_CACHE_HOME", "/elsewhere"}}, "/home/ann/.local/state"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgFolders::folder(c.base, "/home/ann", environmentOf(c.environment)), c.expected)
            << XdgFolders::defaultRelative(c.base);
}

TEST(XdgFolders, TheRuntimeFolderHasNoDefault) {
    EXPECT_EQ(XdgFolders::runtimeFolder(environmentOf({})), std::nullopt);
    EXPECT_EQ(XdgFolders::runtimeFolder(environmentOf({{"XDG_RUNTIME_DIR", "run/user/1000"}})), std::nullopt);
    EXPECT_EQ(XdgFolders::runtimeFolder(environmentOf({{"XDG_RUNTIME_DIR", "/run/user/1000/"}})), "/run/user/1000");
}

TEST(XdgFolders, UserFoldersAreReadAsXdgUserDirReadsThem) {
    struct Case {
        std::string text;
        UserFolder folder;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", UserFolder::videos, "/home/ann/Videos"},
        // Localised names, nested folders and absolute places are what the file says.
        {"XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n", UserFolder::videos, "/home/ann/Vidéos"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Eigene Dateien/Dokumente\"", UserFolder::documents,
         "/home/ann/Eigene Dateien/Dokumente"},
        {"XDG_MUSIC_DIR=\"/media/music\"\n", UserFolder::music, "/media/music"},
        {"XDG_PUBLICSHARE_DIR=\"$HOME/Öffentlich\"\n", UserFolder::publicShare, "/home/ann/Öffentlich"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", UserFolder::download, "/home/ann/Downloads"},
        {"XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n", UserFolder::templates, "/home/ann/Vorlagen"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", UserFolder::pictures, "/home/ann/Bilder"},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", UserFolder::desktop, "/home/ann/Schreibtisch"},
        // A switched-off folder is the home folder itself.
        {"XDG_TEMPLATES_DIR=\"$HOME/\"\n", UserFolder::templates, "/home/ann"},
        {"XDG_TEMPLATES_DIR=\"$HOME\"\n", UserFolder::templates, "/home/ann"},
        // Blanks around "=" and before the name; a trailing "/" is dropped; a line end inside
        // the quotes ends the value.
        {"  \tXDG_MUSIC_DIR \t= \"$HOME/Musik/\"\n", UserFolder::music, "/home/ann/Musik"},
        {"XDG_MUSIC_DIR=\"$HOME/Musik\n", UserFolder::music, "/home/ann/Musik"},
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"\r\n", UserFolder::music, "/home/ann/Musik"},
        // A backslash takes the next character as it is; nothing but $HOME is expanded, and no
        // shell ever sees the text.
        {"XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n", UserFolder::music, "/home/ann/My \"Music\""},
        {"XDG_MUSIC_DIR=\"$HOME/$(touch x)/`id`\"\n", UserFolder::music, "/home/ann/$(touch x)/`id`"},
        {"XDG_MUSIC_DIR=\"$HOME/${USER}\"\n", UserFolder::music, "/home/ann/${USER}"},
        // The later line wins.
        {"XDG_MUSIC_DIR=\"$HOME/One\"\nXDG_MUSIC_DIR=\"$HOME/Two\"\n", UserFolder::music, "/home/ann/Two"},
        // Passed over: comments, relative paths, other variables, unquoted values, unknown keys,
        // and a key that only begins like a known one.
        {"# XDG_MUSIC_DIR=\"$HOME/Music\"\n", UserFolder::music, std::nullopt},
        {"XDG_MUSIC_DIR=\"Music\"\n", UserFolder::music, std::nullopt},
        {"XDG_MUSIC_DIR=\"~/Music\"\n", UserFolder::music, std::nullopt},
        {"XDG_MUSIC_DIR=\"$USER/Music\"\n", UserFolder::music, std::nullopt},
        {"XDG_MUSIC_DIR=$HOME/Music\n", UserFolder::music, std::nullopt},
        {"XDG_MUSICS_DIR=\"$HOME/Music\"\n", UserFolder::music, std::nullopt},
        {"export XDG_MUSIC_DIR=\"$HOME/Music\"\n", UserFolder::music, std::nullopt},
        {"XDG_MUSIC_DIR\n", UserFolder::music, std::nullopt},
        {"", UserFolder::music, std::nullopt},
        // Another key's line does not fill this one.
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", UserFolder::music, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgFolders::parseUserFolders(c.text, "/home/ann")[c.folder], c.expected) << c.text;
}

TEST(XdgFolders, TheUserFoldersFileIsReadFromTheSettingsFolder) {
    TempDir temp;
    const std::string home = temp / "home";
    writeFile(home + "/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    writeFile(temp / "settings/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Videos elsewhere\"\n");

    EXPECT_EQ(XdgFolders::userFolders(home, environmentOf({}))[UserFolder::videos], home + "/Filme");
    const auto elsewhere = XdgFolders::userFolders(home, environmentOf({{"XDG_CONFIG_HOME", temp / "settings"}}));
    EXPECT_EQ(elsewhere[UserFolder::videos], home + "/Videos elsewhere");
    // Without the file nothing is named, and xdg-user-dir's fallbacks apply.
    const auto none = XdgFolders::userFolders(temp / "nobody", environmentOf({}));
    for (const auto folder : XdgFolders::allUserFolders) EXPECT_EQ(none[folder], std::nullopt);
    EXPECT_EQ(XdgFolders::userFolder(UserFolder::desktop, none, "/home/ann"), "/home/ann/Desktop");
    EXPECT_EQ(XdgFolders::userFolder(UserFolder::videos, none, "/home/ann"), "/home/ann");
    // A folder in place of the file reads as no file.
    makeDirs(temp / "odd/user-dirs.dirs");
    EXPECT_EQ(XdgFolders::userFolders(home, environmentOf({{"XDG_CONFIG_HOME", temp / "odd"}}))[UserFolder::videos],
              std::nullopt);
}
