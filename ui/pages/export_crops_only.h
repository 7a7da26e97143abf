#pragma once
// File → Export crops only…: the checks, then the crops of every class in
// this run written on a worker (CropExportWorker) while a progress window
// counts the portraits and offers Stop; the closing message says how many
// files were saved and where, and names each class that could not be
// exported and why. The window stays responsive throughout.
//
// The run belongs to the window (a child object): closing the window stops
// it, and it has ended when the window is gone. One run at a time.
#include <functional>

namespace bc {

class MainWindow;

// Starts the export for the window's project; show_output_step moves the
// window to the step where the output folder is chosen, when none is.
void export_crops_only(MainWindow& window, const std::function<void()>& show_output_step);

}  // namespace bc
