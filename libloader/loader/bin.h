// Raw binary images: the file's bytes, unchanged, at a given address.
#pragma once
#include <cstdint>

struct loader_context;

int binary_load_file(loader_context *ctx, uint64_t address);
int binary_load_buffer(loader_context *ctx, uint64_t address, const uint8_t *bytes,
                       uint64_t length);
