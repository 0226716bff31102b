// Settings of the operating-system thread awareness that the start-up options set.
#pragma once
#include <cstdint>

// "-rtems 48-edisoft"; -1 means: detect the version.
constexpr int32_t RTEMS_VERSION_48_EDISOFT = -2;
constexpr int32_t RTEMS_VERSION_DETECT = -1;

struct os_thread_settings {
  int nothreads = 0;                             // "-nothreads": thread awareness off
  int bmthreads = 0;                             // "-bmthreads": every processor is a thread
  int32_t rtems_version = RTEMS_VERSION_DETECT;  // "-rtems": 46, 48, 410 or -2
  int rtems_amp = 0;                             // "-rtems-amp"
};
extern os_thread_settings os_threads_config;
