#pragma once
// A stop of its own that follows another: requested by Request(), and whenever the stop it
// follows is requested (at once when that already is). A pass gives each file one that follows
// the pass's stop, so that the files after one that failed can be stopped alone while every
// file still stops with the pass.
#include <stop_token>

namespace rivu {

class LinkedStop {
 public:
  explicit LinkedStop(std::stop_token follows)
      : follows_(std::move(follows), Requester{&source_}) {}
  LinkedStop(const LinkedStop&) = delete;
  LinkedStop& operator=(const LinkedStop&) = delete;

  std::stop_token Token() const { return source_.get_token(); }
  void Request() { source_.request_stop(); }

 private:
  struct Requester {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };

  std::stop_source source_;  // before follows_, whose callback may run as it is made
  std::stop_callback<Requester> follows_;
};

}  // namespace rivu
