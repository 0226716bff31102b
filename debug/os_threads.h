// Operating-system thread awareness: what start-up, the load commands and the
// symbol tables call before and after an image or a symbol file is read.
#pragma once

void os_threads_detect(const char *image_file);
void os_threads_probe(const char *image_file);
// Forgets what the last image was found to be (before a load, symbols clear).
void os_threads_reset();
