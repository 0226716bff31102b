// Operating-system thread awareness: what start-up and the load commands call
// after an image or a symbol file has been read.
#pragma once

void os_threads_detect(const char *image_file);
void os_threads_probe(const char *image_file);
