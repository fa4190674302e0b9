#pragma once

namespace platform {

// Large blocks (from 128 KiB up: a cast's frame and picture buffers) come straight from the
// system and go straight back to it when freed. The allocator's default raises that bound to the
// size of the largest block freed so far, after which frame buffers stay in its pools (each
// worker thread's pool apart) and every cast leaves the process larger than the one before.
// Called once at start-up, before any other thread runs.
void returnLargeBlocksToSystem();

// Hands back to the system the memory that freed blocks left in the allocator's pools; called
// when a cast's pipelines have stopped.
void releaseFreedMemory();

}  // namespace platform
