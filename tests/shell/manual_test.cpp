// The user manual that the help opens: every topic the plug-in asks for is a
// named destination of ZazOziri8.pdf, read back with a PDF reader (poppler),
// and the help command opens the manual beside the plug-in at that topic.
#include "private_home.h"

#include <host/simulator.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poppler.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The destinations the plug-in opens: the command words and the settings topics.
const char* const kTopics[] = {
    "copy", "move", "delete", "crop", "brush", "stamp", "deskew", "despeckle", "resize", "edit", "scratch",
    "settingsInterface", "settingsDeskew", "settingsBackup", "settingsFileNames", "settingsScratch",
    "settingsStampLineWeights", "settingsStampLineStyles",
};

const std::string kManual = std::string(PELMEND_BIN_DIR) + "/ZazOziri8.pdf";

TEST(Manual, EveryTopicIsANamedDestination) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(kManual.c_str(), nullptr, &error);
    ASSERT_NE(uri, nullptr) << kManual;
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    ASSERT_NE(doc, nullptr) << (error ? error->message : kManual);
    int pages = poppler_document_get_n_pages(doc);
    EXPECT_GE(pages, 2);
    for (const char* topic : kTopics) {
        PopplerDest* dest = poppler_document_find_dest(doc, topic);
        ASSERT_NE(dest, nullptr) << topic;
        EXPECT_EQ(dest->type, POPPLER_DEST_XYZ) << topic;
        // The sections follow the first page (title and contents).
        EXPECT_GE(dest->page_num, 2) << topic;
        EXPECT_LE(dest->page_num, pages) << topic;
        poppler_dest_free(dest);
    }
    EXPECT_EQ(poppler_document_find_dest(doc, "noSuchTopic"), nullptr);
    g_object_unref(doc);
}

TEST(Manual, HelpCommandOpensItAtTheTopic) {
    PrivateHome home("pelmend-manual", {"HOME", "XDG_CONFIG_HOME"});
    setenv("HOME", home.dir().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.dir() + "/config").c_str(), 1);
    hostsim::reset();
    hostsim::setApplicationPath({PELMEND_BIN_DIR});
    std::ofstream(home.dir() + "/design.json") << R"({"models": [{"name": "Default"}]})";
    ASSERT_EQ(hostsim::openDesign(home.dir() + "/design.json"), "");
    ASSERT_EQ(hostsim::keyin(std::string("mdl load ") + PELMEND_APP), "");
    hostsim::clearRecords();
    std::vector<std::string> expected, opened;
    for (const char* topic : kTopics) {
        EXPECT_EQ(hostsim::keyin(std::string("pelmend help ") + topic), "");
        expected.push_back(kManual + " at destination " + topic);
    }
    for (const auto& r : hostsim::records())
        if (r.kind == "open") opened.push_back(r.text);
    EXPECT_EQ(opened, expected);
    hostsim::unloadAll();
    hostsim::reset();
}

}  // namespace
