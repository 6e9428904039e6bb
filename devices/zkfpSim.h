/* The simulated fingerprint reader library (libzkfp.so): our own prototypes of the reader
 * library's entry points, with C linkage.
 *
 * The entry points the service calls behave as a reader would; every other entry point exists
 * (so a binding that requires all of them loads) and answers ZKSIM_ERR_NOT_SUPPORTED or a null
 * handle. How the simulated reader is driven (folder, config file, capture queue, logs) is in
 * devices/README.md.
 */
#ifndef VANTREL_DEVICES_ZKFPSIM_H
#define VANTREL_DEVICES_ZKFPSIM_H

#ifdef __cplusplus
extern "C" {
#endif

#define ZKSIM_API __attribute__((visibility("default")))

/* Result codes of the simulated reader. */
#define ZKSIM_OK 0
#define ZKSIM_ERR_FAIL (-1)          /* a failure the config file asked for, or a file error */
#define ZKSIM_ERR_NOT_INIT (-2)      /* ZKFPM_Init has not succeeded */
#define ZKSIM_ERR_HANDLE (-3)        /* unknown or closed device or match-cache handle */
#define ZKSIM_ERR_PARAM (-4)         /* null pointer, unknown parameter code, wrong size */
#define ZKSIM_ERR_NO_FINGER (-5)     /* the capture queue is empty */
#define ZKSIM_ERR_TOO_SMALL (-6)     /* the capture does not fit the caller's buffer */
#define ZKSIM_ERR_NOT_SUPPORTED (-7) /* an entry point the service does not use */
#define ZKSIM_ERR_CONFIG (-8)        /* a config line that is not understood */

/* Parameter codes. */
#define ZKSIM_PARAM_WIDTH 1
#define ZKSIM_PARAM_HEIGHT 2
#define ZKSIM_PARAM_WHITE_LIGHT 101
#define ZKSIM_PARAM_GREEN_LIGHT 102
#define ZKSIM_PARAM_RED_LIGHT 103
#define ZKSIM_PARAM_BEEPER 104

typedef void* ZKSIM_HANDLE;

/* The calls the service makes. */
ZKSIM_API int ZKFPM_Init(void);
ZKSIM_API int ZKFPM_GetDeviceCount(void);
ZKSIM_API ZKSIM_HANDLE ZKFPM_OpenDevice(int index);
ZKSIM_API int ZKFPM_CloseDevice(ZKSIM_HANDLE device);
ZKSIM_API ZKSIM_HANDLE ZKFPM_DBInit(void);
ZKSIM_API int ZKFPM_CloseDBCache(ZKSIM_HANDLE cache);
ZKSIM_API int ZKFPM_GetParameters(ZKSIM_HANDLE device, int code, unsigned char* value, unsigned int* size);
ZKSIM_API int ZKFPM_SetParameters(ZKSIM_HANDLE device, int code, unsigned char* value, unsigned int size);
ZKSIM_API int ZKFPM_AcquireFingerprint(ZKSIM_HANDLE device, unsigned char* image, unsigned int imageSize,
                                       unsigned char* templ, unsigned int* templSize);
ZKSIM_API int ZKFPM_MatchFinger(ZKSIM_HANDLE cache, unsigned char* first, unsigned int firstLength,
                                unsigned char* second, unsigned int secondLength);

/* Entry points the service binds but never calls. */
ZKSIM_API int ZKFPM_Terminate(void);
ZKSIM_API int ZKFPM_AcquireFingerprintImage(void);
ZKSIM_API ZKSIM_HANDLE ZKFPM_CreateDBCache(void);
ZKSIM_API int ZKFPM_DBFree(void);
ZKSIM_API int ZKFPM_DBSetParameter(void);
ZKSIM_API int ZKFPM_DBGetParameter(void);
ZKSIM_API int ZKFPM_GenRegTemplate(void);
ZKSIM_API int ZKFPM_DBMerge(void);
ZKSIM_API int ZKFPM_AddRegTemplateToDBCache(void);
ZKSIM_API int ZKFPM_DBAdd(void);
ZKSIM_API int ZKFPM_DelRegTemplateFromDBCache(void);
ZKSIM_API int ZKFPM_DBDel(void);
ZKSIM_API int ZKFPM_ClearDBCache(void);
ZKSIM_API int ZKFPM_DBClear(void);
ZKSIM_API int ZKFPM_GetDBCacheCount(void);
ZKSIM_API int ZKFPM_DBCount(void);
ZKSIM_API int ZKFPM_Identify(void);
ZKSIM_API int ZKFPM_DBIdentify(void);
#ifndef ZKSIM_INCOMPLETE /* the incomplete test variant leaves this one out */
ZKSIM_API int ZKFPM_DBMatch(void);
#endif
ZKSIM_API int ZKFPM_ExtractFromImage(void);
ZKSIM_API int ZKFPM_Base64ToBlob(void);
ZKSIM_API int ZKFPM_BlobToBase64(void);
ZKSIM_API int ZKFPM_VerifyByID(void);
ZKSIM_API int ZKFPM_GetLastExtractImage(void);
ZKSIM_API int ZKFPM_GetCaptureParams(void);
ZKSIM_API int ZKFPM_GetCaptureParamsEx(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_DEVICES_ZKFPSIM_H */
