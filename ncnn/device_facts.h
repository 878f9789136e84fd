/*
 * Defines X-macro lists of Vulkan physical-device fields: each list takes a macro X and expands to
 * X(name) once per field, in the order shown, so one definition of X applied to a list produces
 * one statement or declaration per field. Lists are split by the value type the fields are handled
 * as (U32, I32, U64, F32) and by array length (_2, _3), so each expansion can read, convert and
 * print its group uniformly. The U32 list also holds fields that are VkBool32 or
 * VkSampleCountFlags, both 32-bit unsigned. Adding a name to a list adds it to every expansion of
 * that list, and where an expansion reads it as a member of the matching structure it must be one,
 * with that type.
 */
#ifndef NCNN_DEVICE_FACTS_H
#define NCNN_DEVICE_FACTS_H

// Field lists of the Vulkan structures whose values compile_spirv_module
// hands to shaders as ncnn_<field> macros.

#define NCNN_LIMITS_U32(X) \
    X(maxImageDimension1D) \
    X(maxImageDimension2D) \
    X(maxImageDimension3D) \
    X(maxImageDimensionCube) \
    X(maxImageArrayLayers) \
    X(maxTexelBufferElements) \
    X(maxUniformBufferRange) \
    X(maxStorageBufferRange) \
    X(maxPushConstantsSize) \
    X(maxMemoryAllocationCount) \
    X(maxSamplerAllocationCount) \
    X(maxBoundDescriptorSets) \
    X(maxPerStageDescriptorSamplers) \
    X(maxPerStageDescriptorUniformBuffers) \
    X(maxPerStageDescriptorStorageBuffers) \
    X(maxPerStageDescriptorSampledImages) \
    X(maxPerStageDescriptorStorageImages) \
    X(maxPerStageDescriptorInputAttachments) \
    X(maxPerStageResources) \
    X(maxDescriptorSetSamplers) \
    X(maxDescriptorSetUniformBuffers) \
    X(maxDescriptorSetUniformBuffersDynamic) \
    X(maxDescriptorSetStorageBuffers) \
    X(maxDescriptorSetStorageBuffersDynamic) \
    X(maxDescriptorSetSampledImages) \
    X(maxDescriptorSetStorageImages) \
    X(maxDescriptorSetInputAttachments) \
    X(maxVertexInputAttributes) \
    X(maxVertexInputBindings) \
    X(maxVertexInputAttributeOffset) \
    X(maxVertexInputBindingStride) \
    X(maxVertexOutputComponents) \
    X(maxTessellationGenerationLevel) \
    X(maxTessellationPatchSize) \
    X(maxTessellationControlPerVertexInputComponents) \
    X(maxTessellationControlPerVertexOutputComponents) \
    X(maxTessellationControlPerPatchOutputComponents) \
    X(maxTessellationControlTotalOutputComponents) \
    X(maxTessellationEvaluationInputComponents) \
    X(maxTessellationEvaluationOutputComponents) \
    X(maxGeometryShaderInvocations) \
    X(maxGeometryInputComponents) \
    X(maxGeometryOutputComponents) \
    X(maxGeometryOutputVertices) \
    X(maxGeometryTotalOutputComponents) \
    X(maxFragmentInputComponents) \
    X(maxFragmentOutputAttachments) \
    X(maxFragmentDualSrcAttachments) \
    X(maxFragmentCombinedOutputResources) \
    X(maxComputeSharedMemorySize) \
    X(maxComputeWorkGroupInvocations) \
    X(subPixelPrecisionBits) \
    X(subTexelPrecisionBits) \
    X(mipmapPrecisionBits) \
    X(maxDrawIndexedIndexValue) \
    X(maxDrawIndirectCount) \
    X(maxViewports) \
    X(viewportSubPixelBits) \
    X(maxTexelOffset) \
    X(maxTexelGatherOffset) \
    X(subPixelInterpolationOffsetBits) \
    X(maxFramebufferWidth) \
    X(maxFramebufferHeight) \
    X(maxFramebufferLayers) \
    X(framebufferColorSampleCounts) \
    X(framebufferDepthSampleCounts) \
    X(framebufferStencilSampleCounts) \
    X(framebufferNoAttachmentsSampleCounts) \
    X(maxColorAttachments) \
    X(sampledImageColorSampleCounts) \
    X(sampledImageIntegerSampleCounts) \
    X(sampledImageDepthSampleCounts) \
    X(sampledImageStencilSampleCounts) \
    X(storageImageSampleCounts) \
    X(maxSampleMaskWords) \
    X(timestampComputeAndGraphics) \
    X(maxClipDistances) \
    X(maxCullDistances) \
    X(maxCombinedClipAndCullDistances) \
    X(discreteQueuePriorities) \
    X(strictLines) \
    X(standardSampleLocations)

// Signed members of VkPhysicalDeviceLimits, kept apart from the unsigned list because these
// offsets can hold negative values and must be handled as int32.
#define NCNN_LIMITS_I32(X) \
    X(minTexelOffset) \
    X(minTexelGatherOffset)

// Members of the limits that are 64-bit sizes (VkDeviceSize, and minMemoryMapAlignment, a size_t),
// grouped so each is handled as a 64-bit unsigned value.
#define NCNN_LIMITS_U64(X) \
    X(bufferImageGranularity) \
    X(sparseAddressSpaceSize) \
    X(minMemoryMapAlignment) \
    X(minTexelBufferOffsetAlignment) \
    X(minUniformBufferOffsetAlignment) \
    X(minStorageBufferOffsetAlignment) \
    X(optimalBufferCopyOffsetAlignment) \
    X(optimalBufferCopyRowPitchAlignment) \
    X(nonCoherentAtomSize)

// Float members of VkPhysicalDeviceLimits.
#define NCNN_LIMITS_F32(X) \
    X(maxSamplerLodBias) \
    X(maxSamplerAnisotropy) \
    X(minInterpolationOffset) \
    X(maxInterpolationOffset) \
    X(timestampPeriod) \
    X(pointSizeGranularity) \
    X(lineWidthGranularity)

// A limit stored as an array of two uint32 values, so an expansion has to index [0] and [1] rather
// than read a scalar.
#define NCNN_LIMITS_U32_2(X) \
    X(maxViewportDimensions)

// Arrays of three uint32, one per x, y and z dimension; the GpuInfo work-group accessors read
// these same fields element by element.
#define NCNN_LIMITS_U32_3(X) \
    X(maxComputeWorkGroupCount) \
    X(maxComputeWorkGroupSize)

// Float pairs, each holding a minimum and a maximum.
#define NCNN_LIMITS_F32_2(X) \
    X(viewportBoundsRange) \
    X(pointSizeRange) \
    X(lineWidthRange)

// Members of VkPhysicalDeviceFeatures, each a VkBool32 that is nonzero when supported; GpuInfo
// keeps this structure as features_, filled by vkGetPhysicalDeviceFeatures.
#define NCNN_FEATURES_10(X) \
    X(robustBufferAccess) \
    X(fullDrawIndexUint32) \
    X(imageCubeArray) \
    X(independentBlend) \
    X(geometryShader) \
    X(tessellationShader) \
    X(sampleRateShading) \
    X(dualSrcBlend) \
    X(logicOp) \
    X(multiDrawIndirect) \
    X(drawIndirectFirstInstance) \
    X(depthClamp) \
    X(depthBiasClamp) \
    X(fillModeNonSolid) \
    X(depthBounds) \
    X(wideLines) \
    X(largePoints) \
    X(alphaToOne) \
    X(multiViewport) \
    X(samplerAnisotropy) \
    X(textureCompressionETC2) \
    X(textureCompressionASTC_LDR) \
    X(textureCompressionBC) \
    X(occlusionQueryPrecise) \
    X(pipelineStatisticsQuery) \
    X(vertexPipelineStoresAndAtomics) \
    X(fragmentStoresAndAtomics) \
    X(shaderTessellationAndGeometryPointSize) \
    X(shaderImageGatherExtended) \
    X(shaderStorageImageExtendedFormats) \
    X(shaderStorageImageMultisample) \
    X(shaderStorageImageReadWithoutFormat) \
    X(shaderStorageImageWriteWithoutFormat) \
    X(shaderUniformBufferArrayDynamicIndexing) \
    X(shaderSampledImageArrayDynamicIndexing) \
    X(shaderStorageBufferArrayDynamicIndexing) \
    X(shaderStorageImageArrayDynamicIndexing) \
    X(shaderClipDistance) \
    X(shaderCullDistance) \
    X(shaderFloat64) \
    X(shaderInt64) \
    X(shaderInt16) \
    X(shaderResourceResidency) \
    X(shaderResourceMinLod) \
    X(sparseBinding) \
    X(sparseResidencyBuffer) \
    X(sparseResidencyImage2D) \
    X(sparseResidencyImage3D) \
    X(sparseResidency2Samples) \
    X(sparseResidency4Samples) \
    X(sparseResidency8Samples) \
    X(sparseResidency16Samples) \
    X(sparseResidencyAliased) \
    X(variableMultisampleRate) \
    X(inheritedQueries)

// Members of VkPhysicalDeviceVulkan11Features; GpuInfo fills its copy only on devices reporting
// Vulkan 1.2 or newer, so elsewhere every value comes from a zeroed structure and reads as
// unsupported.
#define NCNN_FEATURES_11(X) \
    X(storageBuffer16BitAccess) \
    X(uniformAndStorageBuffer16BitAccess) \
    X(storagePushConstant16) \
    X(storageInputOutput16) \
    X(multiview) \
    X(multiviewGeometryShader) \
    X(multiviewTessellationShader) \
    X(variablePointersStorageBuffer) \
    X(variablePointers) \
    X(protectedMemory) \
    X(samplerYcbcrConversion) \
    X(shaderDrawParameters)

// Members of VkPhysicalDeviceVulkan12Features, filled by the same 1.2-only query as the 1.1 list;
// GpuInfo copies its fp16 arithmetic and int8 flags from shaderFloat16, shaderInt8 and the 8-bit
// access fields here.
#define NCNN_FEATURES_12(X) \
    X(samplerMirrorClampToEdge) \
    X(drawIndirectCount) \
    X(storageBuffer8BitAccess) \
    X(uniformAndStorageBuffer8BitAccess) \
    X(storagePushConstant8) \
    X(shaderBufferInt64Atomics) \
    X(shaderSharedInt64Atomics) \
    X(shaderFloat16) \
    X(shaderInt8) \
    X(descriptorIndexing) \
    X(shaderInputAttachmentArrayDynamicIndexing) \
    X(shaderUniformTexelBufferArrayDynamicIndexing) \
    X(shaderStorageTexelBufferArrayDynamicIndexing) \
    X(shaderUniformBufferArrayNonUniformIndexing) \
    X(shaderSampledImageArrayNonUniformIndexing) \
    X(shaderStorageBufferArrayNonUniformIndexing) \
    X(shaderStorageImageArrayNonUniformIndexing) \
    X(shaderInputAttachmentArrayNonUniformIndexing) \
    X(shaderUniformTexelBufferArrayNonUniformIndexing) \
    X(shaderStorageTexelBufferArrayNonUniformIndexing) \
    X(descriptorBindingUniformBufferUpdateAfterBind) \
    X(descriptorBindingSampledImageUpdateAfterBind) \
    X(descriptorBindingStorageImageUpdateAfterBind) \
    X(descriptorBindingStorageBufferUpdateAfterBind) \
    X(descriptorBindingUniformTexelBufferUpdateAfterBind) \
    X(descriptorBindingStorageTexelBufferUpdateAfterBind) \
    X(descriptorBindingUpdateUnusedWhilePending) \
    X(descriptorBindingPartiallyBound) \
    X(descriptorBindingVariableDescriptorCount) \
    X(runtimeDescriptorArray) \
    X(samplerFilterMinmax) \
    X(scalarBlockLayout) \
    X(imagelessFramebuffer) \
    X(uniformBufferStandardLayout) \
    X(shaderSubgroupExtendedTypes) \
    X(separateDepthStencilLayouts) \
    X(hostQueryReset) \
    X(timelineSemaphore) \
    X(bufferDeviceAddress) \
    X(bufferDeviceAddressCaptureReplay) \
    X(bufferDeviceAddressMultiDevice) \
    X(vulkanMemoryModel) \
    X(vulkanMemoryModelDeviceScope) \
    X(vulkanMemoryModelAvailabilityVisibilityChains) \
    X(shaderOutputViewportIndex) \
    X(shaderOutputLayer) \
    X(subgroupBroadcastDynamicId)

// Members of VkPhysicalDeviceSparseProperties, the sparseProperties part of
// VkPhysicalDeviceProperties, each a VkBool32 from the same properties query as the limits.
#define NCNN_SPARSE_PROPERTIES(X) \
    X(residencyStandard2DBlockShape) \
    X(residencyStandard2DMultisampleBlockShape) \
    X(residencyStandard3DBlockShape) \
    X(residencyAlignedMipSize) \
    X(residencyNonResidentStrict)

#endif // NCNN_DEVICE_FACTS_H
