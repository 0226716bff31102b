// Anchor of the precompiled test header.
