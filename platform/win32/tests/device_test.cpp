/*
 * Drives the device calls and the process priority calls against the simulated machine. An echoing
 * device is registered before each device test, and the tests then open it by path, send it
 * requests and close it, checking both the results and the error left behind. The device's own
 * counters show which opens and closes reached it. Priority tests compare what the calls return
 * with what the machine recorded.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {

// Echoes its input, counts opens and closes, refuses a second opener when exclusive.
class EchoDevice : public plat::win32::Device {
public:
    int opens = 0, closes = 0;
    bool exclusive = false;
    DWORD open() override {
        // More opens than closes means someone still has the device open. The refusal comes before
        // the count, so a refused opener leaves the balance intact.
        if (exclusive && opens > closes) return ERROR_BUSY;
        ++opens;
        return ERROR_SUCCESS;
    }
    void close() override { ++closes; }
    DWORD ioctl(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) override {
        if (code != 0x1234) return ERROR_INVALID_FUNCTION;
        // Checked before the copy, which writes in_size bytes to the output.
        if (out_size < in_size) return ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, in, in_size);
        *returned = in_size;
        return ERROR_SUCCESS;
    }
};

class DeviceTest : public plat::testing::Machine {
protected:
    void SetUp() override {
        device = std::make_shared<EchoDevice>();
        // Registered as "Echo" but opened below as "echo", so these tests also rely on device
        // names ignoring case.
        plat::win32::register_device("Echo", device);
    }
    HANDLE open(const char* name) {
        return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    std::shared_ptr<EchoDevice> device;
};

TEST_F(DeviceTest, OpensByDeviceNameAndExchangesRequests) {
    HANDLE h = open("\\\\.\\echo");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char in[4] = {1, 2, 3, 4}, out[8] = {};
    DWORD got = 0;
    ASSERT_TRUE(DeviceIoControl(h, 0x1234, in, 4, out, 8, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(in, out, 4), 0);
    // The handle is still good; the error comes from the device, which knows no request but
    // 0x1234.
    EXPECT_FALSE(DeviceIoControl(h, 0x9999, in, 4, out, 8, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(plat::win32::open_handles(), 1u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(device->closes, 1);
    EXPECT_EQ(plat::win32::open_handles(), 0u);
    // The value is no longer a handle after the first close, so closing it again and sending a
    // request through it both fail.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeviceIoControl(h, 0x1234, in, 4, out, 8, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceTest, OpenFailuresCarryTheirError) {
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {{"\\\\.\\nothing", ERROR_FILE_NOT_FOUND}, {"C:\\file.txt", ERROR_PATH_NOT_FOUND}};
    for (auto& c : cases) {
        EXPECT_EQ(open(c.name), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    device->exclusive = true;
    HANDLE first = open("\\\\.\\echo");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The first handle is still open, so opens (1) exceeds closes (0) and the device answers
    // ERROR_BUSY.
    EXPECT_EQ(open("\\\\.\\echo"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    CloseHandle(first);

    // A count of 1 spoils just the next open. The one after it succeeds although the device is
    // still exclusive, because the first handle has been closed.
    plat::win32::fail_open("echo", ERROR_BAD_DEVICE, 1);
    EXPECT_EQ(open("\\\\.\\echo"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DEVICE));
    HANDLE again = open("\\\\.\\echo");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(DeviceTest, OverlappedRequestsAreRefused) {
    HANDLE h = open("\\\\.\\echo");
    OVERLAPPED ov{};
    char buf[4] = {};
    DWORD got;
    // Code and sizes are ones the device accepts, so the refusal can come only from the OVERLAPPED
    // argument.
    EXPECT_FALSE(DeviceIoControl(h, 0x1234, buf, 4, buf, 4, &got, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
}

class ProcessTest : public plat::testing::Machine {};

TEST_F(ProcessTest, PriorityClassIsCountedAndChecked) {
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
    EXPECT_EQ(plat::win32::priority_class(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetPriorityClass(reinterpret_cast<HANDLE>(0x500), HIGH_PRIORITY_CLASS));
    // Three calls were made, but the bad class and the bad handle do not count as changes.
    EXPECT_EQ(plat::win32::priority_changes(), 1u);
}

}  // namespace
