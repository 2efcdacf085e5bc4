// The board the window tests start from: the library's picture codec, a
// recording owner, a fresh board window and a folder of the test's own, all
// given back after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BoardTestSupport.h"
#include "model/BoardState.h"
#include "panes/PainterMainWnd.h"
#include "view/QtPicture.h"

namespace boardtest {

class BoardFixture : public ::testing::Test {
protected:
    // The folder is named folderPrefix and the process id: test processes
    // may run side by side.
    void makeBoard(const std::string& folderPrefix)
    {
        app();
        inkboard::setPictureCodec(&inkboard::qtPictureCodec());
        inkboard::ownerHandle.store(owner.id);
        board = std::make_unique<inkboard::PainterMainWnd>();
        dir = std::filesystem::temp_directory_path() / (folderPrefix + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    // Shows the board until ready holds, runs what it posted meanwhile and
    // forgets what the owner heard.
    void showBoard(bool toolbar, const std::function<bool()>& ready = {})
    {
        board->showPainter(toolbar, true);
        processUntil([&] { return board->isVisible() && (!ready || ready()); });
        flushPosted();
        owner.recorder->clear();
    }
    void TearDown() override
    {
        board->drainForDestruction();
        board.reset();
        inkboard::ownerHandle.store(0);
        inkboard::setPictureCodec(nullptr);
        std::filesystem::remove_all(dir);
    }

    // A picture file of one colour in the test's folder.
    std::string picture(const std::string& name, int w, int h, QColor colour)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = (dir / name).string();
        image.save(QString::fromStdString(path));
        return path;
    }

    RecordingWindow owner;
    std::unique_ptr<inkboard::PainterMainWnd> board;
    std::filesystem::path dir;
};

}  // namespace boardtest
