// Libraries that only rare commands need are opened when first used rather than linked: each
// linked library costs every start of every program the time to map and relocate it and
// everything it pulls in.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

namespace quillmar::Platform {

// One opened shared library. The handle is deliberately never closed: functions resolved from it
// may be in use on other threads up to the end of the process, and the libraries opened this way
// keep global state that is not made to be unloaded.
class SharedLibrary final {
public:
    // Opens the library by its file name (a soname such as "libcurl.so.4"), binding every symbol
    // now and keeping them out of the global namespace.
    explicit SharedLibrary(const std::string& name) : name_(name) {
        handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) error_ = dlerrorText();
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets the function pointer to the named symbol. A library that did not open or lacks the
    // symbol gives false, and the first failure is kept in error().
    template <typename Function>
    bool resolve(const char* symbol, Function*& function) {
        function = nullptr;
        if (!handle_) return false;
        ::dlerror();
        void* address = ::dlsym(handle_, symbol);
        if (!address) {
            if (error_.empty()) error_ = name_ + " has no function " + symbol;
            return false;
        }
        function = reinterpret_cast<Function*>(address);
        return true;
    }

    bool loaded() const { return handle_ != nullptr; }
    // Why the library or one of its symbols is unavailable, without a final full stop; empty when
    // all went well.
    const std::string& error() const { return error_; }

private:
    static std::string dlerrorText() {
        const char* text = ::dlerror();
        return text ? text : "unknown error";
    }

    std::string name_;
    void* handle_ = nullptr;
    std::string error_;
};

// The functions a feature uses from one library, loaded once on first use by every thread
// together. Functions is a record of function pointers with a static load(const std::string&
// name) that opens the library, resolves them and runs any one-time set-up; it says why in its
// own error field when something is missing.
template <typename Functions>
class LoadedOnFirstUse final {
public:
    explicit LoadedOnFirstUse(std::string name) : name_(std::move(name)) {}

    std::shared_ptr<const Functions> get() {
        std::lock_guard lock(mutex_);
        if (!functions_) functions_ = std::make_shared<const Functions>(Functions::load(name_));
        return functions_;
    }

    // Tests only: the next use loads from this file name instead (to see a missing library).
    void setNameForTesting(std::string name) {
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
        functions_.reset();
    }

private:
    std::mutex mutex_;
    std::string name_;
    std::shared_ptr<const Functions> functions_;
};

}  // namespace quillmar::Platform
