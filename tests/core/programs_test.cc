// SPARC programs built from target/core, run on the flat test system.
