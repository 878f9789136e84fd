/*
 * Runs the Vulkan runtime on a real device: creating the instance and reading device facts, host
 * and device copies and their bit exactness, the failure rules of the transfer and compute
 * recorders, and the blob allocator's byte accounting and placement. Most tests use GpuFixture's
 * device and pooled allocators, and the ncnn::testing counters read allocator bytes and submit
 * counts. A recorder is filled with record_* calls and run by submit_and_wait. A VkCompute must be
 * reset after a submit before it records again, while a VkTransfer starts a fresh batch after each
 * submit. A refused record call makes the next submit fail.
 */
#include "command.h"
#include "gpu_fixture.h"
#include "gpu.h"
#include "mat.h"
#include "option.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A second create right after the first must succeed without creating anything new. The whole
// create, query and destroy cycle runs twice to show that destroy leaves the runtime able to start
// again.
TEST(GpuInstance, CreateAndDestroyTwice)
{
    for (int round = 0; round < 2; round++)
    {
        ASSERT_EQ(ncnn::create_gpu_instance(), 0);
        EXPECT_EQ(ncnn::create_gpu_instance(), 0); // idempotent

        const int count = ncnn::get_gpu_count();
        ASSERT_GE(count, 1);
        const int index = ncnn::get_default_gpu_index();
        ASSERT_GE(index, 0);
        ASSERT_LT(index, count);

        const ncnn::GpuInfo& info = ncnn::get_gpu_info(index);
        EXPECT_EQ(info.device_index(), index);
        EXPECT_GE(info.type(), 0);
        EXPECT_LE(info.type(), 3);
        // For the llvmpipe software renderer the test expects type 3 and a storage-buffer range of
        // exactly 128 MB.
        if (std::string(info.device_name()).find("llvmpipe") != std::string::npos)
        {
            EXPECT_EQ(info.type(), 3);
            EXPECT_EQ(info.max_storage_buffer_range(), 128u * 1024 * 1024);
        }
        EXPECT_GE(info.max_workgroup_invocations(), 128u);
        EXPECT_GE(info.subgroup_size(), 1u);

        ncnn::VulkanDevice* vkdev = ncnn::get_gpu_device(index);
        ASSERT_NE(vkdev, nullptr);
        EXPECT_EQ(ncnn::get_gpu_device(index), vkdev);
        // Indices outside [0, count) give a null device, and an info whose type is -1.
        EXPECT_EQ(ncnn::get_gpu_device(-1), nullptr);
        EXPECT_EQ(ncnn::get_gpu_device(count), nullptr);
        EXPECT_EQ(ncnn::get_gpu_info(count).type(), -1);

        // without VK_EXT_memory_budget: half the heap below 4000 MB, 70% above
        const uint32_t budget = vkdev->get_heap_budget();
        EXPECT_GT(budget, 0u);
        if (!info.support_VK_EXT_memory_budget())
        {
            const VkPhysicalDeviceMemoryProperties& mp = info.physicalDeviceMemoryProperties();
            bool matches_a_heap = false;
            for (uint32_t i = 0; i < mp.memoryHeapCount; i++)
            {
                // The heap size is counted in whole megabytes, truncated. For example, an 8 GiB
                // heap is 8192 MB, which is at least 4000, so the expected budget is
                // (uint32_t)(8192 * 0.7) = 5734.
                const uint32_t mb = (uint32_t)(mp.memoryHeaps[i].size / 1024 / 1024);
                // It is enough for one heap to match, since the test does not know which heap the
                // device budgets from.
                matches_a_heap |= budget == (mb >= 4000 ? (uint32_t)(mb * 0.7) : (uint32_t)(mb * 0.5));
            }
            EXPECT_TRUE(matches_a_heap) << budget;
        }

        ncnn::destroy_gpu_instance();
    }
}

// Fills every channel's w*h values with random bit patterns; the padding
// up to cstep stays as it is.
void fill_random(ncnn::Mat& m, uint32_t seed)
{
    // Seeded per call, so each image size gets its own reproducible pattern.
    std::mt19937 rng(seed);
    for (int q = 0; q < m.c; q++)
    {
        // The channel is written as raw 32-bit words, so the test sets bit patterns directly
        // instead of float values.
        uint32_t* p = m.channel(q);
        for (int i = 0; i < m.w * m.h; i++)
            p[i] = rng() & 0xff7fffffu; // keep clear of NaN payload quirks
    }
}

// Compares the shapes and cstep, then the w*h live words of each channel byte by byte. The padding
// up to cstep is ignored, and float rules such as -0 == 0 play no part. The factor 4 assumes
// 4-byte elements.
bool same_planes(const ncnn::Mat& a, const ncnn::Mat& b)
{
    if (a.w != b.w || a.h != b.h || a.c != b.c || a.cstep != b.cstep)
        return false;
    for (int q = 0; q < a.c; q++)
    {
        if (memcmp(a.channel(q).data, b.channel(q).data, (size_t)a.w * a.h * 4) != 0)
            return false;
    }
    return true;
}

TEST_F(GpuFixture, PlanarImageRoundTripIsBitExact)
{
    // Odd sizes give channels whose padding is not zero. For example, 3x5 is 15 floats, or 60
    // bytes, aligned to 64, so cstep is 16.
    const int sizes[][2] = {{1, 1}, {3, 5}, {7, 3}, {17, 13}, {33, 1}, {5, 31}};
    for (const auto& s : sizes)
    {
        ncnn::Mat host;
        host.create(s[0], s[1], 3, 4u, (ncnn::Allocator*)0);
        ASSERT_EQ(host.cstep, ncnn::alignSize((size_t)s[0] * s[1] * 4, 16) / 4);
        fill_random(host, (uint32_t)(s[0] * 100 + s[1]));

        ncnn::VkCompute cmd(vkdev);
        ncnn::VkMat gpu;
        // The upload keeps the host's channel step and is placed in the fixture's blob allocator,
        // because opt names that allocator.
        cmd.record_clone(host, gpu, opt);
        ASSERT_FALSE(gpu.empty());
        EXPECT_EQ(gpu.cstep, host.cstep);
        EXPECT_EQ(gpu.allocator, blob);

        // device to device, then back to the host, in the same submission
        ncnn::VkMat gpu2;
        cmd.record_clone(gpu, gpu2, opt);
        ncnn::Mat back;
        cmd.record_clone(gpu2, back, opt);
        ASSERT_FALSE(back.empty());
        // All three clones run in one submission. back holds its data only after submit_and_wait
        // returns 0.
        ASSERT_EQ(cmd.submit_and_wait(), 0);

        EXPECT_TRUE(same_planes(host, back)) << s[0] << "x" << s[1];
    }
}

TEST_F(GpuFixture, UploadSnapshotsHostDataAtRecordTime)
{
    ncnn::Mat host(4, 4, 3);
    host.fill(1.f);
    ncnn::VkCompute cmd(vkdev);
    ncnn::VkMat gpu;
    // The host data is captured when record_upload is called, so the later fill with 2 is never
    // seen, and the last element of channel 2 still reads 1.
    cmd.record_upload(host, gpu, opt);
    host.fill(2.f);
    ncnn::Mat back;
    cmd.record_download(gpu, back, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
    EXPECT_EQ(back.channel(2)[15], 1.f);

    // recording again needs a reset
    ncnn::VkMat again;
    // After a submit, recording on the same command without a reset is refused: the destination
    // stays empty and the next submit fails.
    cmd.record_upload(host, again, opt);
    EXPECT_TRUE(again.empty());
    EXPECT_NE(cmd.submit_and_wait(), 0);
    ASSERT_EQ(cmd.reset(), 0);
    cmd.record_upload(host, again, opt);
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(cmd.submit_and_wait(), 0);
}

TEST_F(GpuFixture, TransferFlattensAndViewsUploadChannelByChannel)
{
    // 3x5x2: channels padded from 15 to 16 floats; the transfer packs them
    ncnn::Mat weights(3, 5, 2);
    for (int q = 0; q < 2; q++)
        for (int i = 0; i < 15; i++)
            weights.channel(q)[i] = (float)(q * 100 + i);
    ncnn::VkTransfer transfer(vkdev);
    ncnn::VkMat flat;
    // Each channel holds 15 floats on a 16-float step. The upload packs them into a 1-D mat of 30,
    // so channel 1 begins at index 15.
    transfer.record_upload(weights, flat, opt);
    ASSERT_EQ(transfer.submit_and_wait(), 0);
    ASSERT_EQ(flat.dims, 1);
    ASSERT_EQ(flat.w, 30);

    // channel 1 of a 4-D mat: a 3-D view whose channel step (9) is not the
    // packed one (12)
    ncnn::Mat m4(3, 3, 2, 2);
    for (size_t i = 0; i < m4.total(); i++)
        m4[i] = (float)i;
    const ncnn::Mat view = m4.channel(1);
    ASSERT_EQ(view.cstep, 9u);

    ncnn::VkCompute cmd(vkdev);
    ncnn::VkMat gpu_view;
    cmd.record_upload(view, gpu_view, opt);
    ncnn::Mat flat_back, view_back;
    cmd.record_download(flat, flat_back, opt);
    cmd.record_download(gpu_view, view_back, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);

    // Element i comes from channel i / 15 at position i % 15. For example, i = 17 is channel 1,
    // position 2, which holds 102.
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(flat_back[i], (float)((i / 15) * 100 + i % 15)) << i;
    // On download the view is repacked to the aligned step: 9 floats are 36 bytes, aligned to 48,
    // which gives a cstep of 12.
    ASSERT_EQ(view_back.cstep, 12u);
    for (int z = 0; z < 2; z++)
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(view_back.channel(z)[i], view.channel(z)[i]);
}

TEST_F(GpuFixture, TransferWhoseUploadCannotBeMadeFails)
{
    // One float more than the device's storage-buffer range allows, so the device buffer can never
    // be created.
    const int too_many = (int)(vkdev->info.max_storage_buffer_range() / 4) + 1;
    ncnn::Mat big(too_many, (void*)&too_many); // never read: the device allocation fails first
    ncnn::Mat small(8);
    small.fill(1.f);

    ncnn::VkTransfer transfer(vkdev);
    ncnn::VkMat big_gpu, small_gpu, empty_gpu;
    ::testing::internal::CaptureStderr();
    transfer.record_upload(big, big_gpu, opt);
    // A valid upload recorded after the refused one does not rescue the batch; the submit still
    // fails.
    transfer.record_upload(small, small_gpu, opt);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(big_gpu.empty());
    EXPECT_NE(transfer.submit_and_wait(), 0);

    // the next batch starts afresh; an empty source fails it too
    transfer.record_upload(small, small_gpu, opt);
    // Recording the same small upload again without a reset succeeds, because a VkTransfer starts
    // a new batch after each submit.
    EXPECT_EQ(transfer.submit_and_wait(), 0);
    ::testing::internal::CaptureStderr();
    transfer.record_upload(ncnn::Mat(), empty_gpu, opt);
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(transfer.submit_and_wait(), 0);
}

TEST_F(GpuFixture, TensorsBeyondTheStorageBufferRangeFailCleanly)
{
    const size_t limit = vkdev->info.max_storage_buffer_range();
    const int w = 4096;
    // For example, a 128 MB limit allows 134217728 / 4 / 4096 = 8192 rows, so h = 8193 needs 4096
    // more floats than fit.
    const int h = (int)(limit / 4 / w) + 1; // one row too many

    ::testing::internal::CaptureStderr();
    // Construction fails without throwing, leaves the mat empty and logs the limit by its Vulkan
    // name.
    ncnn::VkMat big(w, h, 1, 4u, blob);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(big.empty());
    EXPECT_NE(log.find("maxStorageBufferRange"), std::string::npos) << log;

    // an upload of such a tensor leaves the destination empty
    ncnn::Mat host(w, h, 1, (void*)0);
    host.data = &host; // never read: the device allocation fails first
    ncnn::VkCompute cmd(vkdev);
    ncnn::VkMat gpu;
    ::testing::internal::CaptureStderr();
    cmd.record_clone(host, gpu, opt);
    ::testing::internal::GetCapturedStderr();
    // host never owned this pointer. Clearing it means nothing later can reach the address of the
    // stack object.
    host.data = nullptr;
    EXPECT_TRUE(gpu.empty());
    EXPECT_NE(cmd.submit_and_wait(), 0);

    // exactly at the limit still works
    ncnn::VkMat edge((int)(limit / 4), 4u, blob);
    EXPECT_FALSE(edge.empty());
}

TEST_F(GpuFixture, FillAndRegionCopiesStayInsideTheirMats)
{
    // both mats start past their blocks' beginnings, so the regions' offsets
    // must be taken relative to each mat
    ncnn::VkMat before(3, 4u, blob);
    ncnn::Mat src_host(10);
    for (int i = 0; i < 10; i++)
        src_host[i] = (float)(i + 1);
    ncnn::VkCompute cmd(vkdev);
    ncnn::VkMat src, dst(12, 4u, blob), after(4, 4u, blob);
    cmd.record_clone(src_host, src, opt);
    // These hold only because before took the start of the pooled block. The checks make the test
    // fail instead of quietly testing offset 0.
    ASSERT_NE(src.buffer_offset(), 0u);
    ASSERT_NE(dst.buffer_offset(), 0u);
    // Reinterprets -2.5f as the 32-bit word that record_fill writes into every element.
    union
    {
        float f;
        uint32_t u;
    } fill;
    fill.f = -2.5f;
    // after lies beyond dst and is zeroed first. The test then sees whether the fill or the region
    // copies into dst spill past dst's end.
    cmd.record_fill(after, 0u);
    cmd.record_fill(dst, fill.u);
    std::vector<VkBufferCopy> regions(2);
    regions[0].srcOffset = 0;
    regions[0].dstOffset = 4 * 4;
    regions[0].size = 3 * 4;
    // src words 7 to 9 (values 8, 9 and 10) go to dst words 9 to 11. The first region puts 1, 2
    // and 3 at dst words 4 to 6, and every other dst word keeps the fill.
    regions[1].srcOffset = 7 * 4;
    regions[1].dstOffset = 9 * 4;
    regions[1].size = 3 * 4; // to the last word of dst
    cmd.record_copy_regions(src, dst, regions);

    ncnn::Mat result, tail;
    cmd.record_clone(dst, result, opt);
    cmd.record_clone(after, tail, opt);
    ASSERT_EQ(cmd.submit_and_wait(), 0);
    const float expected[12] = {-2.5f, -2.5f, -2.5f, -2.5f, 1.f, 2.f, 3.f, -2.5f, -2.5f, 8.f, 9.f, 10.f};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(result[i], expected[i]) << i;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tail[i], 0.f) << i;
}

// A refused transfer fails the command until reset, and none of what was
// recorded with it runs, before or after it.
TEST_F(GpuFixture, RefusedTransfersFailTheCommandUntilReset)
{
    ncnn::Mat src_host(10);
    src_host.fill(1.f);
    ncnn::VkMat dst(12, 4u, blob);
    ncnn::Option no_staging = opt;
    no_staging.staging_vkallocator = 0;
    ncnn::Option no_blob = opt;
    no_blob.blob_vkallocator = 0;
    std::vector<VkBufferCopy> outside_dst(1);
    outside_dst[0].srcOffset = 0;
    outside_dst[0].dstOffset = 10 * 4;
    // dst holds 12 words, so words 10 to 12 run one word past its end.
    outside_dst[0].size = 3 * 4;
    std::vector<VkBufferCopy> outside_src = outside_dst;
    outside_src[0].srcOffset = 11 * 4; // past the 12 words src holds with its padding
    outside_src[0].dstOffset = 0;

    struct Case
    {
        const char* name;
        std::function<void(ncnn::VkCompute&, const ncnn::VkMat&)> record;
        const char* log;
    };
    // Each case makes one refused record call. log is a fragment that the refusal must write to
    // stderr.
    const Case cases[] = {
        {"fill of an empty mat", [](ncnn::VkCompute& cmd, const ncnn::VkMat&) { cmd.record_fill(ncnn::VkMat(), 1u); }, "empty destination"},
        {"region outside the destination", [&](ncnn::VkCompute& cmd, const ncnn::VkMat& src) { cmd.record_copy_regions(src, dst, outside_dst); }, "outside the mats"},
        {"region outside the source", [&](ncnn::VkCompute& cmd, const ncnn::VkMat& src) { cmd.record_copy_regions(src, dst, outside_src); }, "outside the mats"},
        {"regions from an empty mat", [&](ncnn::VkCompute& cmd, const ncnn::VkMat&) { cmd.record_copy_regions(ncnn::VkMat(), dst, outside_dst); }, "empty source"},
        {"upload of an empty mat", [&](ncnn::VkCompute& cmd, const ncnn::VkMat&) {
             ncnn::VkMat m;
             cmd.record_upload(ncnn::Mat(), m, opt);
         },
         "empty source"},
        {"upload without staging", [&](ncnn::VkCompute& cmd, const ncnn::VkMat&) {
             ncnn::VkMat m;
             cmd.record_clone(src_host, m, no_staging);
         },
         "no staging_vkallocator"},
        {"device copy without blob allocator", [&](ncnn::VkCompute& cmd, const ncnn::VkMat& src) {
             ncnn::VkMat m;
             cmd.record_clone(src, m, no_blob);
         },
         "no blob_vkallocator"},
        {"download of an empty mat", [&](ncnn::VkCompute& cmd, const ncnn::VkMat&) {
             ncnn::Mat m;
             cmd.record_download(ncnn::VkMat(), m, opt);
         },
         "empty source"},
    };
    // Each round first sets dst to 0 in a separate submission. It then records a valid copy of 1s,
    // the refused call, and a fill with 5. dst must still read 0 afterwards, which shows that
    // neither the copy before the refusal nor the fill after it ran.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ncnn::VkCompute cmd(vkdev);
        ncnn::VkMat src;
        cmd.record_clone(src_host, src, opt);
        cmd.record_fill(dst, 0u);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        ASSERT_EQ(cmd.reset(), 0);

        std::vector<VkBufferCopy> whole(1);
        whole[0].srcOffset = 0;
        whole[0].dstOffset = 0;
        whole[0].size = 10 * 4;
        cmd.record_copy_regions(src, dst, whole);
        ::testing::internal::CaptureStderr();
        k.record(cmd, src);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(k.log), std::string::npos) << log;
        cmd.record_fill(dst, 5u);
        ::testing::internal::CaptureStderr();
        EXPECT_NE(cmd.submit_and_wait(), 0);
        ::testing::internal::GetCapturedStderr();

        // After reset the same command works again, so the failure lasts only until the reset.
        ASSERT_EQ(cmd.reset(), 0);
        ncnn::Mat result;
        cmd.record_download(dst, result, opt);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        for (int i = 0; i < 12; i++)
            ASSERT_EQ(result[i], 0.f) << i;
    }
}

TEST_F(GpuFixture, BlobAllocatorCountsBytesAndPeak)
{
    const size_t base = ncnn::testing::blob_bytes_in_use(blob);
    ncnn::testing::reset_peak_bytes(blob);
    {
        ncnn::VkMat a(100, 4u, blob);
        ncnn::VkMat b(1000, 4u, blob);
        // 100 + 1000 floats are 4400 bytes. This is a lower bound, because allocations may be
        // rounded up.
        EXPECT_GE(ncnn::testing::blob_bytes_in_use(blob), base + 4400);
        b.release();
        ncnn::VkMat c(100, 4u, blob);
        EXPECT_GE(ncnn::testing::blob_peak_bytes(blob), base + 4400);
        // Once b is released only a and c are live, 800 bytes, so the bytes in use drop below base
        // + 4400 while the peak keeps the earlier maximum.
        EXPECT_LT(ncnn::testing::blob_bytes_in_use(blob), base + 4400);
    }
    // Leaving the scope frees a and c, which brings the bytes in use back to exactly base.
    EXPECT_EQ(ncnn::testing::blob_bytes_in_use(blob), base);
    // The staging allocations of earlier uploads must all have been returned by now.
    EXPECT_EQ(ncnn::testing::blob_bytes_in_use(staging), 0u);

    const uint64_t submits = ncnn::testing::submit_count();
    ncnn::VkCompute cmd(vkdev);
    // An empty command can still be submitted. Every submit_and_wait adds one to the counter, and
    // reset lets the same command submit again.
    EXPECT_EQ(cmd.submit_and_wait(), 0);
    cmd.reset();
    EXPECT_EQ(cmd.submit_and_wait(), 0);
    EXPECT_EQ(ncnn::testing::submit_count(), submits + 2);
}

TEST_F(GpuFixture, BlobAllocatorNeverHandsOutOverlappingRanges)
{
    // random sizes around the block size, freed in random order
    ncnn::VkBlobAllocator allocator(vkdev, 1 << 20);
    std::mt19937 rng(7);
    std::vector<ncnn::VkMat> live;
    for (int step = 0; step < 400; step++)
    {
        if (!live.empty() && rng() % 3 == 0)
        {
            live.erase(live.begin() + rng() % live.size());
            continue;
        }
        // About one request in eight draws from the large range. The rest stay under 80000 bytes.
        const int w = 1 + (int)(rng() % ((rng() % 8 == 0) ? 600000 : 20000));
        live.push_back(ncnn::VkMat(w, 4u, &allocator));
        ASSERT_FALSE(live.back().empty());
        const ncnn::VkMat& m = live.back();
        // Any two live mats in the same buffer must have disjoint [offset, offset + capacity)
        // ranges.
        for (size_t i = 0; i + 1 < live.size(); i++)
        {
            const ncnn::VkMat& o = live[i];
            const bool overlap = o.buffer() == m.buffer() && o.buffer_offset() < m.buffer_offset() + m.buffer_capacity()
                                 && m.buffer_offset() < o.buffer_offset() + o.buffer_capacity();
            ASSERT_FALSE(overlap) << step;
        }
        ASSERT_GE(m.buffer_capacity(), m.total() * m.elemsize);
        // Every offset must satisfy both the storage-buffer and the texel-buffer offset alignment
        // that the device reports.
        ASSERT_EQ(m.buffer_offset() % vkdev->info.buffer_offset_alignment(), 0u);
        ASSERT_EQ(m.buffer_offset() % vkdev->info.texel_buffer_offset_alignment(), 0u);
    }
    live.clear();
    EXPECT_EQ(ncnn::testing::blob_bytes_in_use(&allocator), 0u);
}

TEST_F(GpuFixture, AllocatorPoolsHandOutFreeAllocators)
{
    // While blob is held, acquire must hand out a different allocator, and a reclaimed allocator
    // is handed back on the next acquire.
    ncnn::VkAllocator* other = vkdev->acquire_blob_allocator();
    EXPECT_NE(other, blob);
    vkdev->reclaim_blob_allocator(other);
    EXPECT_EQ(vkdev->acquire_blob_allocator(), other);
    vkdev->reclaim_blob_allocator(other);

    ::testing::internal::CaptureStderr();
    // Reclaiming an allocator that is already back in the pool is reported on stderr with this
    // phrase.
    vkdev->reclaim_blob_allocator(other); // already free
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("wild allocator"), std::string::npos);
}

} // namespace

// A simulated device reports the edited facts, and the runtime holds tensors to
// them while the physical device underneath runs the work.
TEST_F(GpuFixture, SimulatedDeviceReportsAndEnforcesItsEditedFacts)
{
    ncnn::testing::DeviceFactsEdit edit;
    edit.max_texel_buffer_elements = 1 << 16;
    // The edited range is 1 << 16 bytes, which holds 16384 floats.
    edit.max_storage_buffer_range = 1 << 16;
    edit.uniform_texel_buffer = false;
    edit.subgroup_ops = false;
    // Built over the same physical index. The test owns the returned device and deletes it at the
    // end.
    ncnn::VulkanDevice* sim = ncnn::testing::create_simulated_device(vkdev->info.device_index(), edit);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->info.max_texel_buffer_elements(), 1u << 16);
    EXPECT_EQ(sim->info.max_storage_buffer_range(), 1u << 16);
    EXPECT_FALSE(sim->info.support_uniform_texel_buffer());
    EXPECT_EQ(sim->info.support_subgroup_ops(), 0u);
    // the physical device's own facts are untouched
    EXPECT_EQ(vkdev->info.max_storage_buffer_range(), ncnn::get_gpu_info(vkdev->info.device_index()).max_storage_buffer_range());
    EXPECT_GT(vkdev->info.max_storage_buffer_range(), 1u << 16);
    {
        ncnn::Option sim_opt = opt;
        ncnn::VkAllocator* sim_blob = sim->acquire_blob_allocator();
        ncnn::VkAllocator* sim_staging = sim->acquire_staging_allocator();
        sim_opt.blob_vkallocator = sim_opt.workspace_vkallocator = sim_blob;
        sim_opt.staging_vkallocator = sim_staging;

        ::testing::internal::CaptureStderr();
        // (1 << 14) + 1 floats need 65540 bytes, four more than the edited 65536, so creation
        // fails even though the physical device would allow it.
        ncnn::VkMat over((1 << 14) + 1, 4u, sim_blob);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(over.empty());
        EXPECT_NE(log.find("maxStorageBufferRange"), std::string::npos) << log;

        ncnn::Mat host;
        // 16x8x3 floats with a 128-float channel step come to 1536 bytes. They fit the edited
        // range, so the round trip through the simulated device must be bit exact.
        host.create(16, 8, 3, 4u, (ncnn::Allocator*)0);
        fill_random(host, 7);
        ncnn::Mat back;
        {
            // Scoped so that the command is destroyed before its allocators are reclaimed and the
            // simulated device is deleted.
            ncnn::VkCompute cmd(sim);
            ncnn::VkMat gpu;
            cmd.record_clone(host, gpu, sim_opt);
            cmd.record_clone(gpu, back, sim_opt);
            ASSERT_EQ(cmd.submit_and_wait(), 0);
        }
        EXPECT_TRUE(same_planes(host, back));
        sim->reclaim_blob_allocator(sim_blob);
        sim->reclaim_staging_allocator(sim_staging);
    }
    delete sim;
}
