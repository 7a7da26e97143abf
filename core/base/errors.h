#pragma once
// Typed errors of the engine. what() is always the operator's text: the
// fronts show it unchanged.
//
// How core reports a failure. Every function follows one of three shapes; its
// header says which when it can fail at all.
//
//  1. Throws a typed error below, when the operator's own action failed and
//     they must be told: opening or saving a project or a preset
//     (ProjectIOError, PresetError), reading or writing an image
//     (ImageReadError, ImageWriteError), preparing a model (ModelMissing,
//     ModelIntegrityError), handing a build to Photoshop (PhotoshopError).
//     The message names the file and says what to do; callers catch the type
//     they can act on and show what() as it is. Detection never throws to its
//     caller: a portrait without a usable face gets the fallback frame.
//  2. Returns defaults and never fails, for the user's own state files the
//     program can do without: AppSettings::load gives the defaults for a
//     missing, unreadable or damaged settings file; tolerant readers (_apply)
//     keep a field's value when the stored one does not convert.
//  3. Returns false or an empty optional and fills a reason (a QString* error
//     or why, when given), for low-level steps whose caller words the
//     operator's message: write_file_atomically, AppSettings::save,
//     parse_json_object, settings_from_json, read_job_file. The reason is
//     a short clause the caller puts into its own sentence.
#include <stdexcept>
#include <string>

#include <QString>

namespace bc {

class BrindlecastError : public std::runtime_error {
public:
    explicit BrindlecastError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    explicit BrindlecastError(const std::string& message)
        : std::runtime_error(message), message_(QString::fromStdString(message)) {}
    // The whole text, also past a NUL (what() ends at the first one).
    QString message() const { return message_; }

private:
    QString message_;
};

// A project file could not be read or written.
class ProjectIOError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// A preset could not be read, written or applied.
class PresetError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// A model file is not installed and could not be fetched.
class ModelMissing : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// A model file is present but damaged or not the expected one.
class ModelIntegrityError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// Photoshop could not be found, started or driven.
class PhotoshopError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// An image file could not be read or decoded; the text names the file.
class ImageReadError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};
// An image could not be written; the text names the file.
class ImageWriteError : public BrindlecastError {
    using BrindlecastError::BrindlecastError;
};

// True when a library's error text (libvips, OpenCV, glib) says that memory
// ran out: an allocation that failed, or a thread whose stack could not be
// had. Only then may a message blame memory.
bool says_out_of_memory(const std::string& text);

}  // namespace bc
