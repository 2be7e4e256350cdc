#include "updatemanager/src/resources/ReleaseNotesPage.h"

#include <boost/algorithm/string/replace.hpp>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "common/CLog.h"
#include "common/PathText.h"

namespace Korvane::UpdateManager {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChannel = "description";
constexpr const char* kWhere = "Korvane::UpdateManager::ProductDescription::AddResourceServerInfo";

constexpr std::string_view kStyleBlock =
    "<style type=\"text/css\"> \n"
    "h1, h2, h3, ul, li,html,p{font-family:Arial, Helvetica, sans-serif; } \n"
    "li{font-size:18px;} \n"
    "h3{font-size:20px;}\n"
    "html{background-color:#f7f7f7;}\n"
    "p{font-size:18px;}\n"
    "</style>";

// Works on the UTF-8 bytes, so notes that are not valid UTF-8 pass through unchanged instead of
// failing a decode; a complete quote sequence cannot be part of another character.
std::string withPlainQuotes(std::string notes) {
    boost::algorithm::replace_all(notes, "\xE2\x80\x9C", "\"");
    boost::algorithm::replace_all(notes, "\xE2\x80\x9D", "\"");
    boost::algorithm::replace_all(notes, "\xE2\x80\x98", "'");
    boost::algorithm::replace_all(notes, "\xE2\x80\x99", "'");
    return notes;
}

// The key comes from the product's data and the server's reply; it must not lead the page
// out of its folder.
bool isSafeKeyText(const std::string& text) {
    return text.find('/') == std::string::npos && text.find("..") == std::string::npos;
}

}  // namespace

std::string WriteReleaseNotesPage(const std::string& resourcesFolder, const ProductKey& key,
                                  const std::string& notes) {
    const std::string folder = resourcesFolder + "temp";
    try {
        if (!fs::exists(fs::path(getParentDirectory(folder)))) {
            return {};
        }
        if (!fs::exists(fs::path(folder))) {
            fs::create_directory(fs::path(folder));
        }
        const std::string pageName = key.type + "_" + key.id + ".html";
        if (!isSafeKeyText(key.type) || !isSafeKeyText(key.id)) {
            KLOG(CLog::Error, kChannel,
                 kWhere << "unsafe page name refused: " << pageName << kLogContinuation
                        << "dest_dir = " << folder);
            return {};
        }
        const std::string page = folder + "/" + pageName;
        // No text mode on Linux: the line ends stay single line feeds.
        std::ofstream out(page, std::ios::out | std::ios::trunc);
        if (!out) {
            return {};
        }
        out << kStyleBlock << "\n\n" << withPlainQuotes(notes);
        out.close();
        if (!out) {
            return {};  // a page cut short is not handed out
        }
        return "file://" + fs::absolute(fs::path(page)).generic_string();
    } catch (const fs::filesystem_error& error) {
        KLOG(CLog::Error, kChannel,
             kWhere << error.what() << kLogContinuation << "dest_dir = " << folder);
        return {};
    }
}

}  // namespace Korvane::UpdateManager
