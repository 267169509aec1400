// The ASC reader when memory runs out: any allocation that fails inside it,
// not only its records', is its "Out of memory allocating object" refusal.
#include <string>

#include "engine_fixture.h"
#include "failing_new.h"


namespace engine3d_test {
namespace {

TEST_F(EngineTest, AllocationFailureInsideTheReaderIsItsOutOfMemoryRefusal) {
    // A long text: the reader's working copy of it is the large request.
    std::string text = "Named object: \"Big\"\nTri-mesh, Vertices: 3     Faces: 1\nVertex list:\n"
                       "Vertex 0:  X: 0 Y: 0 Z: 0\nVertex 1:  X: 9 Y: 0 Z: 0\nVertex 2:  X: 0 Y: 9 Z: 0\n"
                       "Face list:\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n";
    text += std::string(3u << 20, '\n');
    fail_from_bytes = 1u << 20;
    const std::string out = ReadAsc(text);
    fail_from_bytes = 0;
    EXPECT_EQ(out, "Out of memory allocating object 0\n");
    EXPECT_EQ(quit_code, 1);

    engine3d::ResetStore();
    EXPECT_EQ(ReadAsc(text), "\nReading object 1\n");  // the same text reads when memory is there
    EXPECT_EQ(quit_code, -1);
}

}  // namespace
}  // namespace engine3d_test
