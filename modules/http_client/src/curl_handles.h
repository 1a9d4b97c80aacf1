#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace omra_zast::http_util {

struct Easy_handle_cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy_handle = std::unique_ptr<CURL, Easy_handle_cleanup>;

struct Header_list_free {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Header_list = std::unique_ptr<curl_slist, Header_list_free>;

struct Mime_free {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Mime_handle = std::unique_ptr<curl_mime, Mime_free>;

struct File_close {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File_stream = std::unique_ptr<std::FILE, File_close>;

// A new easy handle, or none. libcurl's global set-up runs once, before the first handle,
// so that no two threads race through it.
Easy_handle make_easy_handle();

}  // namespace omra_zast::http_util
