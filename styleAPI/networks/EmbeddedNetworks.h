// The five networks compiled into the plug-in: each definition as a zero-terminated
// text with its length (without the terminator), each weight blob as bytes with
// its size and an end marker placed directly behind it.
#pragma once

extern const char wbCart_param[];   extern const unsigned int wbCart_param_len;
extern const char vggR3_param[];    extern const unsigned int vggR3_param_len;
extern const char mtxR3_param[];    extern const unsigned int mtxR3_param_len;
extern const char mtxTmR3_param[];  extern const unsigned int mtxTmR3_param_len;
extern const char decR3_param[];    extern const unsigned int decR3_param_len;

extern const unsigned char g_CART_NET_Data[];  extern const unsigned char g_CART_NET_End[];  extern const unsigned int g_CART_NET_Size;
extern const unsigned char g_VGG_R3_Data[];    extern const unsigned char g_VGG_R3_End[];    extern const unsigned int g_VGG_R3_Size;
extern const unsigned char g_MTX_R3_Data[];    extern const unsigned char g_MTX_R3_End[];    extern const unsigned int g_MTX_R3_Size;
extern const unsigned char g_MTXTM_R3_Data[];  extern const unsigned char g_MTXTM_R3_End[];  extern const unsigned int g_MTXTM_R3_Size;
extern const unsigned char g_DEC_R3_Data[];    extern const unsigned char g_DEC_R3_End[];    extern const unsigned int g_DEC_R3_Size;
